/*
 * Turns the type, quality and bandwidth of a status record into display texts and yes-or-no
 * judgements, and rates a bandwidth and latency as a quality. The judgements trust the stored
 * fields: qualityFor works on its arguments alone and does not update the quality of a record.
 */
#include "net/AFNetworkStatusInfo.h"

QString AFNetworkStatusInfo::connectionTypeDescription() const
{
    switch (connectionType) {
    case AFNetworkConnectionTypeNone: return QStringLiteral("无连接");
    case AFNetworkConnectionTypeWiFi: return QStringLiteral("WiFi");
    case AFNetworkConnectionTypeEthernet: return QStringLiteral("以太网");
    case AFNetworkConnectionTypeCellular: return QStringLiteral("蜂窝网络");
    case AFNetworkConnectionTypeOther: return QStringLiteral("其他");
    default: return QStringLiteral("未知");
    }
}

QString AFNetworkStatusInfo::qualityDescription() const
{
    switch (quality) {
    case AFNetworkQualityPoor: return QStringLiteral("较差");
    case AFNetworkQualityFair: return QStringLiteral("一般");
    case AFNetworkQualityGood: return QStringLiteral("良好");
    case AFNetworkQualityExcellent: return QStringLiteral("优秀");
    default: return QStringLiteral("未知");
    }
}

QString AFNetworkStatusInfo::description() const
{
    return QStringLiteral("<AFNetworkStatusInfo: %1 %2 %3Mbps %4>")
        .arg(connectionTypeDescription(), qualityDescription(), QString::asprintf("%.1f", estimatedBandwidth),
             isConnected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"));
}

bool AFNetworkStatusInfo::isHighSpeedConnection() const
{
    return connectionType == AFNetworkConnectionTypeWiFi || connectionType == AFNetworkConnectionTypeEthernet;
}

bool AFNetworkStatusInfo::isSuitableForLargeFileTransfer() const
{
    // The bandwidth limit is strict: exactly 5 Mbps can rate as fair in qualityFor but does not
    // pass here.
    return isHighSpeedConnection() && quality >= AFNetworkQualityFair && estimatedBandwidth > 5.0;
}

qint64 AFNetworkStatusInfo::qualityFor(double bandwidth, double latency)
{
    // Both figures must meet a step, tried from the best down: 60 Mbps at 80 ms misses this one on
    // latency and gets good, while 60 Mbps at 250 ms is poor.
    if (bandwidth >= 50 && latency <= 50)
        return AFNetworkQualityExcellent;
    if (bandwidth >= 20 && latency <= 100)
        return AFNetworkQualityGood;
    if (bandwidth >= 5 && latency <= 200)
        return AFNetworkQualityFair;
    return AFNetworkQualityPoor;
}
