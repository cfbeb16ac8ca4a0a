#include "app/ShellEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include "app/CommandLine.h"

namespace kelvora {

ShellEnvironment ShellEnvironment::fromApplication() {
    // Qt has already taken its own options (-platform, -display ...) out of the arguments.
    const QStringList arguments = QCoreApplication::arguments();
    std::vector<std::string> afterProgram;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        afterProgram.push_back(arguments[i].toStdString());
    }
    ShellEnvironment environment;
    environment.commandLine = joinArguments(afterProgram);
    environment.programFolder = QCoreApplication::applicationDirPath().toStdString();
    environment.fileExists = [](const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).isFile();
    };
    return environment;
}

}  // namespace kelvora
