#pragma once

#include <QDateTime>
#include <QString>

enum AFNetworkConnectionType : qint64 {
    AFNetworkConnectionTypeUnknown = 0,
    AFNetworkConnectionTypeNone = 1,
    AFNetworkConnectionTypeWiFi = 2,
    AFNetworkConnectionTypeEthernet = 3,
    AFNetworkConnectionTypeCellular = 4,
    AFNetworkConnectionTypeOther = 5,
};

enum AFNetworkQuality : qint64 {
    AFNetworkQualityUnknown = 0,
    AFNetworkQualityPoor = 1,
    AFNetworkQualityFair = 2,
    AFNetworkQualityGood = 3,
    AFNetworkQualityExcellent = 4,
};

// One published view of the network connection. A plain value: copies carry every field.
struct AFNetworkStatusInfo {
    qint64 connectionType = AFNetworkConnectionTypeUnknown;
    qint64 quality = AFNetworkQualityUnknown;
    bool isConnected = false;
    bool isWiFiAvailable = false;     // a Wi-Fi interface exists and is powered on
    bool isEthernetAvailable = false; // an Ethernet link is up
    bool isCellularAvailable = false; // a cellular link is up
    double estimatedBandwidth = 0;    // megabits per second (2^20 bits)
    double latency = 0;               // milliseconds
    QString connectionName;           // Wi-Fi network name or a fixed label
    QDateTime lastUpdated;

    // "无连接", "WiFi", "以太网", "蜂窝网络", "其他" for types 1 to 5, else "未知".
    QString connectionTypeDescription() const;
    // "较差", "一般", "良好", "优秀" for qualities 1 to 4, else "未知".
    QString qualityDescription() const;
    // "<AFNetworkStatusInfo: WiFi 良好 25.0Mbps Connected>"
    QString description() const;
    // Wi-Fi or Ethernet.
    bool isHighSpeedConnection() const;
    // High-speed, quality at least fair and more than 5 Mbps.
    bool isSuitableForLargeFileTransfer() const;

    // The quality of a bandwidth (Mbps) and latency (ms): 4 from 50 Mbps within 50 ms, 3 from
    // 20 Mbps within 100 ms, 2 from 5 Mbps within 200 ms, else 1.
    static qint64 qualityFor(double bandwidth, double latency);
};
