/*
 * Checks how on/off settings typed by hand into the ini file are read, first through the settings
 * object and then through the sealing switch that Vault::configure sets from it. Both tests
 * replace the whole file and reopen the settings before reading.
 */
#include "fakes/TestEnv.h"
#include "ops/Vault.h"
#include <QFile>

class SettingsSwitch : public TestEnv
{
protected:
    // The settings file as someone typed it.
    void writeByHand(const QByteArray &lines)
    {
        // The settings object goes before the file is replaced, so the values checked come from
        // the one reopened below.
        defaults.reset();
        QFile f(places.configFile("settings.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[General]\n" + lines);
        f.close();
        reopenDefaults();
    }
};

TEST_F(SettingsSwitch, HandWrittenSwitchesReadLenientlyAndJunkIsAbsent)
{
    const std::pair<QByteArray, std::optional<bool>> rows[] = {
        {"true", true}, {"True", true}, {"TRUE", true}, {"1", true}, {"yes", true}, {"Yes", true},
        {"on", true}, {"ON", true}, {" yes ", true}, {"false", false}, {"False", false}, {"0", false},
        {"no", false}, {"NO", false}, {"off", false}, {"Off", false}, {"", std::nullopt},
        {"2", std::nullopt}, {"y", std::nullopt}, {"truely", std::nullopt}, {"enabled", std::nullopt},
        {"-1", std::nullopt}, {"\"yes\"", true},
    };
    QByteArray file;
    // The row number makes each key unique, so one file carries all rows: row 8 becomes "switch8=
    // yes ".
    for (size_t i = 0; i < std::size(rows); ++i)
        file += "switch" + QByteArray::number(qulonglong(i)) + "=" + rows[i].first + "\n";
    writeByHand(file);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(defaults->boolValue("switch" + QString::number(i)), rows[i].second) << rows[i].first.toStdString();
}

TEST_F(SettingsSwitch, SealingWrittenByHandTurnsSealingOn)
{
    // Different lengths, so the settings cache sees each file as new.
    for (const QByteArray written : {"True", "1", "yes"}) {
        SCOPED_TRACE(written.toStdString());
        writeByHand("vaultSealing=" + written + "\n");
        Vault::configure(platform);
        EXPECT_TRUE(Vault::sealingEnabled());
    }
    // Sealing is still on from the loop's last pass, so false here shows that an unreadable value
    // turns it off.
    writeByHand("vaultSealing=maybe so\n");
    Vault::configure(platform);
    EXPECT_FALSE(Vault::sealingEnabled());
}
