#pragma once

// Header only: the check the file-action tables share for "no error, or exactly this one".
#include "platform/error.h"

#include <gtest/gtest.h>

namespace fileactionstest {

// No error when `domain` is empty; otherwise that domain and code and, when `text` is not empty,
// that description.
inline void expectError(const platform::OptionalError &error, const QString &domain, int code, const QString &text)
{
    ASSERT_EQ(bool(error), !domain.isEmpty()) << (error ? error->localizedDescription.toStdString() : std::string());
    if (!error)
        return;
    EXPECT_EQ(error->domain, domain);
    EXPECT_EQ(error->code, code);
    if (!text.isEmpty()) {
        EXPECT_EQ(error->localizedDescription, text);
    }
}

} // namespace fileactionstest
