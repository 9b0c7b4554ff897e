#pragma once

#include <QByteArray>

namespace standin {

class VexoService;

// The transfer configuration documents on the webapi host, "/config/transfer.json" and
// "/config/version.json": each answers the bytes a test set (404 while none is set).
void setTransferConfigurationDocument(VexoService &service, const QByteArray &document);
void setTransferVersionDocument(VexoService &service, const QByteArray &document);

} // namespace standin
