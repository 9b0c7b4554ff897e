#pragma once

#include "platform/error.h"

#include <QDateTime>
#include <QVariantMap>

#include <functional>
#include <optional>

// The upload engine's shared instances as one family: the upload API, the whole-data upload
// manager, the object-store bridge, the target cache and the resume store. Each is made on first use and kept until
// exit.

// What a fresh start may change for the instances made after it. The defaults are the product's.
struct AFUploadEngineSettings {
    // Seconds without a byte moving after which an object-store request fails with -1001; 0 keeps
    // the object-storage client's own 30 s.
    double objectStoreIdleTimeout = 0;
    // The clock that dates and ages the whole-data manager's checkpoints; empty: the system clock.
    std::function<QDateTime()> clock;
    // Where the object-store bridge's credential fallback gets temporary credentials
    // ({AccessKeyId, AccessKeySecret, SecurityToken}); empty: the upload API.
    using CredentialsCompletion =
        std::function<void(const std::optional<QVariantMap> &credentials, const platform::OptionalError &error)>;
    std::function<void(CredentialsCompletion completion)> temporaryCredentials;
};

// Drops them all at once; the next use of each makes a new one (with the shared network manager
// of that time and these settings). The fresh start of the family, for tests.
void AFUploadEngineStartFresh(const AFUploadEngineSettings &settings = {});
