// The upload side of the stand-in service (see endpoints_upload.h): construction, routes and the
// service's lookup. Content and filing are in endpoints_upload_content.cpp, the handlers of the
// service's own hosts in endpoints_upload_host.cpp.
#include "tools/standin/endpoints_upload_p.h"

#include "tools/standin/http_server.h"
#include "tools/standin/endpoints_avatars.h"
#include "tools/standin/service.h"

#include <QDir>
#include <QRegularExpression>

namespace standin {

// Sets up folders and state but registers no routes; install() does that. The store folder is
// named and created before loadOpenUploads runs. The certificate authority may come back null,
// which install() checks for.
UploadStandinImpl::UploadStandinImpl(VexoService &service) : m_service(&service), m_tree(RemoteTree::of(service))
{
    m_state->sigConstant = QStringLiteral("vx9u7k");
    m_state->endpointHost = QStringLiteral("oss-standin.test");
    m_state->bucket = QStringLiteral("halvern-standin");
    const QString folder = service.state().dataFolder;
    m_contentFolder = uploadContentFolder(service);
    QDir().mkpath(m_contentFolder);
    m_state->storeFolder = folder + QStringLiteral("/object-store");
    QDir().mkpath(m_state->storeFolder);
    // The uploads a client left unfinished before the stand-in last stopped.
    m_state->loadOpenUploads();
    m_authority = CertificateAuthority::create(folder + QStringLiteral("/upload-certificates"));
}

bool UploadStandinImpl::scripted(const QString &path, httplib::Response &response) const
{
    return files::answerScripted(*m_tree, path, response);
}

// Registers the routes on the service's own hosts first, then builds the https object store.
// Without a certificate authority or certificate it stops early: those routes still answer, but no
// object store is added.
void UploadStandinImpl::install()
{
    // Wraps every handler so that a scripted reply for the path wins and the member function runs
    // only when there is none. The routes hold a bare `this`, so the object must outlive them;
    // installUploadEndpoints keeps it in the service state.
    auto route = [this](const QString &role, const QString &method, const QString &path,
                        void (UploadStandinImpl::*handler)(const httplib::Request &, httplib::Response &)) {
        m_service->route(role, method, QRegularExpression::escape(path) + QStringLiteral("$"),
                         [this, path, handler](const httplib::Request &request, httplib::Response &response) {
                             if (!scripted(path, response))
                                 (this->*handler)(request, response);
                         });
    };
    route(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/os_mac/user/info"), &UploadStandinImpl::userInfo);
    route(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/ufile/add_path"), &UploadStandinImpl::addPath);
    route(QStringLiteral("upload"), QStringLiteral("POST"), QStringLiteral("/4.0/initupload.php"), &UploadStandinImpl::initUpload);
    route(QStringLiteral("upload"), QStringLiteral("POST"), QStringLiteral("/3.0/getuploadinfo.php"), &UploadStandinImpl::uploadInfo);
    // Same handler as for POST. Scripts go by path alone, so one script for this path can answer
    // either method.
    route(QStringLiteral("upload"), QStringLiteral("GET"), QStringLiteral("/3.0/getuploadinfo.php"), &UploadStandinImpl::uploadInfo);
    route(QStringLiteral("upload"), QStringLiteral("GET"), QStringLiteral("/3.0/gettoken.php"), &UploadStandinImpl::token);
    route(QStringLiteral("upload"), QStringLiteral("POST"), QStringLiteral("/3.0/uploadcallback.php"), &UploadStandinImpl::callback);

    if (!m_authority)
        return;
    const QString host = endpointHost();
    HttpServer::Options options;
    options.https = true;
    options.role = QStringLiteral("objectstore");
    options.keepAliveSeconds = 1;
    // A wildcard does not cover the bare name, so both are listed: "oss-standin.test" itself and
    // bucket hosts such as "halvern-standin.oss-standin.test".
    options.certificate = m_authority->issue({host, QStringLiteral("*.") + host}, QStringLiteral("object-store"));
    if (!options.certificate)
        return;
    m_objectStore = std::make_shared<HttpServer>(options);
    // Avatars over https, ahead of the store's own catch-all routes: the run command points the
    // users' pictures here (AuthStandin::setAvatarBase), as the client asks for them over https.
    installAvatarRoutes(*m_objectStore);
    // The store hands a bucket and key back through this callback, which brings the object to
    // fileObject.
    upload::installObjectStore(*m_objectStore, m_state, [this](const QString &bucket, const QString &key) {
        fileObject(bucket, key);
    });
    m_service->addServer(m_objectStore);
}

QStringList UploadStandinImpl::environment() const
{
    const QString host = endpointHost();
    const QString target = QStringLiteral("127.0.0.1:%1").arg(objectStorePort());
    return {QStringLiteral("HALVERN_HOST_OSS=https://%1").arg(host),
            QStringLiteral("HALVERN_HOST_MAP=%1=%2,*.%1=%2").arg(host, target)};
}

void UploadStandinImpl::exportEnvironment() const
{
    for (const QString &line : environment()) {
        // Splits at the first "=" only, because the value of HALVERN_HOST_MAP has further ones
        // that must survive.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        qputenv(line.left(eq).toLatin1().constData(), line.mid(eq + 1).toUtf8());
    }
}

} // namespace standin

// The declaration has to stand outside any namespace and before the first QVariant::fromValue with
// this type, which is why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(std::shared_ptr<standin::UploadStandin>)

namespace standin {

namespace {
const QString kUploadStateKey = QStringLiteral("upload");
}

void installUploadEndpoints(VexoService &service)
{
    auto upload = std::make_shared<UploadStandinImpl>(service);
    upload->install();
    std::lock_guard lock(service.state().mutex);
    // Stored as a pointer to the base type, because uploadStandin asks the QVariant for exactly
    // that type and would get a null pointer from any other. This entry also keeps the object
    // behind the routes alive.
    service.state().values[kUploadStateKey] = QVariant::fromValue(std::shared_ptr<UploadStandin>(upload));
}

QString uploadContentFolder(VexoService &service)
{
    return service.state().dataFolder + QStringLiteral("/upload-content");
}

// Needs installUploadEndpoints to have run: at() throws when the entry is missing. The reference
// stays valid only while the state keeps that entry, as the shared pointer taken here is released
// on return.
UploadStandin &uploadStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kUploadStateKey).value<std::shared_ptr<UploadStandin>>();
}

} // namespace standin
