/*
 * Exercises the settings store against real files, each test in a temporary folder of its own. Two
 * tests hand the store an explicit ini path, while the last one uses the default constructor and
 * therefore redirects QSettings first. A value that is absent is expected as nullopt, and a save
 * that fails as a plain false.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/QtSettingsStore.h"

namespace kelvora {
namespace {

TEST(QtSettingsStoreTest, KeepsValuesAcrossStoreObjects) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = QDir(folder.path()).filePath("settings.ini");

    QtSettingsStore first(file);
    EXPECT_EQ(first.GetSetting("KELVORA", "installation-specific", "runonce"), std::nullopt);
    EXPECT_TRUE(first.SaveSetting("KELVORA", "installation-specific", "runonce", "1"));

    // The first store is still alive here, so a saved value must be visible to another object
    // without waiting for a destructor.
    QtSettingsStore second(file);
    EXPECT_EQ(second.GetSetting("KELVORA", "installation-specific", "runonce"), "1");
    EXPECT_EQ(second.GetSetting("KELVORA", "installation-specific", "other"), std::nullopt);
    EXPECT_EQ(second.GetSetting("KELVORA", "other-section", "runonce"), std::nullopt);
}

TEST(QtSettingsStoreTest, ReportsAStoreThatCannotBeWritten) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A file where the store's folder should be: no permission bits involved, so it holds for
    // root too.
    const QString blocker = QDir(folder.path()).filePath("blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    QtSettingsStore store(blocker + "/settings.ini");
    EXPECT_FALSE(store.SaveSetting("KELVORA", "installation-specific", "runonce", "1"));
    // The refused value must not linger in the object that tried to save it.
    EXPECT_EQ(store.GetSetting("KELVORA", "installation-specific", "runonce"), std::nullopt);
}

TEST(QtSettingsStoreTest, AccountStoreIsNamedAfterTheApplication) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // QSettings applies a new path only to objects created afterwards, so this has to precede the
    // store's construction.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());

    QtSettingsStore store;
    ASSERT_TRUE(store.SaveSetting("KELVORA", "installation-specific", "runonce", "1"));
    QSettings written(QDir(folder.path()).filePath("KELVORA/KELVORA.conf"), QSettings::IniFormat);
    EXPECT_EQ(written.value("installation-specific/runonce").toString(), "1");
    EXPECT_EQ(store.GetSetting("KELVORA", "installation-specific", "runonce"), "1");
}

}  // namespace
}  // namespace kelvora
