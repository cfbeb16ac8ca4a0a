/*
 * Reads and writes single text settings through QSettings. Each call opens its own QSettings
 * object and drops it at the end, so the only state kept between calls is the INI file name.
 */
#include "app/QtSettingsStore.h"

#include <QSettings>
#include <memory>

namespace kelvora {

namespace {

// A given INI file takes precedence, and `application` is then ignored.
std::unique_ptr<QSettings> open(const QString& iniFile, const std::string& application) {
    if (!iniFile.isEmpty()) {
        return std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
    }
    const QString name = QString::fromStdString(application);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

// QSettings splits group from key at the slash, as in "playback/stop-key".
QString path(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}

}  // namespace

std::optional<std::string> QtSettingsStore::GetSetting(const std::string& application,
                                                       const std::string& section,
                                                       const std::string& key) {
    const auto settings = open(iniFile_, application);
    // A store that cannot be read looks to the caller like a missing setting.
    if (settings->status() != QSettings::NoError) {
        return std::nullopt;
    }
    const QVariant value = settings->value(path(section, key));
    // An invalid value means that the key is absent; a key stored with empty text still returns
    // "".
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

bool QtSettingsStore::SaveSetting(const std::string& application, const std::string& section,
                                  const std::string& key, const std::string& value) {
    const auto settings = open(iniFile_, application);
    settings->setValue(path(section, key), QString::fromStdString(value));
    // QSettings writes lazily and reports nothing from setValue; only a sync tells whether the
    // value reached the disk.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

}  // namespace kelvora
