#include "app/ShellEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace kelvora {

ShellEnvironment ShellEnvironment::fromApplication() {
    // Qt has already taken its own options (-platform, -display ...) out of the arguments.
    const QStringList arguments = QCoreApplication::arguments();
    ShellEnvironment environment;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        environment.arguments.push_back(arguments[i].toStdString());
    }
    environment.programFolder = QCoreApplication::applicationDirPath().toStdString();
    environment.fileExists = [](const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).isFile();
    };
    return environment;
}

}  // namespace kelvora
