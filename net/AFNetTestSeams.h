#pragma once

#include <QByteArray>
#include <QList>

// What tests need to start from the state of a new process with the request layer. Product code
// never calls it.
namespace AFNetTestSeams {

// Cleans up and drops the shared request client, the network status checker and the error
// recovery; forgets every loading result of the crypto utility (the next call loads again); and
// puts the two choices below back to the product's.
void resetSharedState();

// A restart with the same test setup: the shared request client, status checker and error
// recovery dropped and the crypto utility's loading results forgotten; the choices below stay.
void restartSharedInstances();

// PEM certificates the request client's session trusts besides the system's (a test's https
// stand-in). Drops the shared request client, so that the next one trusts them.
void setTrustedCertificates(const QList<QByteArray> &pemCertificates);
// The time-out of the sendRequest family and the JSON road, in seconds (<= 0: AFRequestTimeout).
// Takes effect for sessions made afterwards.
void setRequestTimeout(double seconds);

} // namespace AFNetTestSeams
