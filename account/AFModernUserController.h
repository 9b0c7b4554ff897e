#pragma once

#include <QObject>

#include <memory>

class AFUserService;
class AFFileService;
class AFFeatureFlagManager;

// Drives login, logout and profile refresh through the services of the dependency container and
// reports only in the log. It has no view of its own; viewDidLoad() configures it.
class AFModernUserController : public QObject {
    Q_OBJECT
public:
    explicit AFModernUserController(QObject *parent = nullptr);
    ~AFModernUserController() override;

    void viewDidLoad();
    void configureWithDependencyContainer();

    void handleUserLogin();
    void handleUserLogout();
    void refreshUserProfile();
    void refreshUserFiles();

    std::shared_ptr<AFUserService> userService() const { return m_userService; }
    void setUserService(std::shared_ptr<AFUserService> service) { m_userService = std::move(service); }
    std::shared_ptr<AFFileService> fileService() const { return m_fileService; }
    void setFileService(std::shared_ptr<AFFileService> service) { m_fileService = std::move(service); }
    std::shared_ptr<AFFeatureFlagManager> featureManager() const { return m_featureManager; }
    void setFeatureManager(std::shared_ptr<AFFeatureFlagManager> manager) { m_featureManager = std::move(manager); }

private:
    bool isFlagOn(const QString &name) const;

    std::shared_ptr<AFUserService> m_userService;
    std::shared_ptr<AFFileService> m_fileService;
    std::shared_ptr<AFFeatureFlagManager> m_featureManager;
};
