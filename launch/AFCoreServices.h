#pragma once

class AFDependencyContainer;

// The launch registrations of the dependency container.
class AFCoreServices {
public:
    // With the flag "dependency_injection" on: the shared AFUserServiceImpl as "AFUserService" and
    // the shared AFFileServiceImpl as "AFFileService". Always: the shared AFDataCenter under its
    // class name and the shared AFNetworkManager under its class name (both created here).
    static void registerCoreServices(AFDependencyContainer &container);
};
