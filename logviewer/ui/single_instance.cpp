/*
 * Keeps one viewer per product with a platform named object plus a local socket. The start that
 * creates the object listens on a per-product server name and emits Raise for each client that
 * connects. A later start finds the object already there, sends a message to that server, and
 * marks itself as not first.
 */
#include "logviewer/ui/single_instance.h"

#include <unistd.h>

#include <QLocalSocket>
#include <functional>

#include "platform/config_directory.h"

namespace {

// One name per product, user and settings directory, so that two machines
// of the tests never meet.
QString ServerName(ProductSwitch product) {
    // Hashing the settings directory path adds a hex part, so instances using different settings
    // directories get different server names.
    const std::size_t place = std::hash<std::string>{}(platform::ConfigDirectory());
    return QString("tideview-%1-%2-%3")
        .arg(static_cast<int>(product))
        .arg(static_cast<qulonglong>(getuid()))
        .arg(static_cast<qulonglong>(place), 0, 16);
}

}  // namespace

SingleInstance::SingleInstance(ProductSwitch product) {
    if (product == ProductSwitch::kNone) {
        return;
    }
    const QString name = ServerName(product);
    if (platform::NamedObject::Create(InstanceEventName(product), &held_) ==
        platform::NamedObject::Outcome::kAlreadyExists) {
        first_ = false;
        QLocalSocket signal;
        signal.connectToServer(name);
        if (signal.waitForConnected(2000)) {
            signal.write("raise");
            signal.waitForBytesWritten(2000);
        }
        return;
    }
    QLocalServer::removeServer(name);  // left by a viewer that was killed
    server_.listen(name);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server_.nextPendingConnection()) {
            connection->deleteLater();
            emit Raise();
        }
    });
}
