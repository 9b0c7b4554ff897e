// The precompiled header of test binaries: the project's one and the test framework.
#pragma once

#include "halvern_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
