#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace kelvora {

class ScriptedSpeechEngine;

/// A test hook, not a feature: with KELVORA_SPEECH_ENGINE=scripted the program runs on the
/// scripted engine instead of the microphone, and this feed "says" what a test writes into
/// the file named by KELVORA_SPEECH_SCRIPT.
///
/// The file is read as it grows. Each complete line is one utterance: the spoken texts of the
/// commands said, separated by "|" ("reload|fire"). An utterance waits until the open list's
/// grammar can match it (a list is open and listening), then the engine raises its phrase
/// start and recognition on the user-interface thread as a real engine would.
class ScriptedSpeechFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 50;

    ScriptedSpeechFeed(ScriptedSpeechEngine& engine, QString scriptPath);

    /// Utterances read and not yet said.
    const QStringList& pending() const { return pending_; }

private:
    void poll();
    void readNewLines();

    ScriptedSpeechEngine& engine_;
    QString scriptPath_;
    qint64 readOffset_ = 0;
    QByteArray partialLine_;
    QStringList pending_;
    QTimer timer_;
};

}  // namespace kelvora
