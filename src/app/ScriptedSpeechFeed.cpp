/*
 * Polls a growing script file by timer, cuts the added bytes into lines and hands them to the
 * engine in file order, each once the engine can match it.
 */
#include "app/ScriptedSpeechFeed.h"

#include <QFile>

#include <string>
#include <vector>

#include "platform/fake/ScriptedSpeechEngine.h"

namespace kelvora {

ScriptedSpeechFeed::ScriptedSpeechFeed(ScriptedSpeechEngine& engine, QString scriptPath)
    : engine_(engine), scriptPath_(std::move(scriptPath)) {
    timer_.setInterval(kPollMs);
    connect(&timer_, &QTimer::timeout, this, &ScriptedSpeechFeed::poll);
    timer_.start();
}

void ScriptedSpeechFeed::poll() {
    readNewLines();
    while (!pending_.isEmpty()) {
        std::vector<std::string> phrases;
        for (const QString& phrase : pending_.front().split(QLatin1Char('|'))) {
            phrases.push_back(phrase.toStdString());
        }
        if (!engine_.match(phrases)) {
            // The utterance stays at the front, so those behind it wait too and the order holds.
            return;  // not listening yet, or no list open: try again at the next poll
        }
        // Removed before say(), so that a poll running during say() could not find it again.
        pending_.removeFirst();
        // Saying it plays the command's keystrokes right here, as the recognition event does.
        engine_.say(phrases);
    }
}

void ScriptedSpeechFeed::readNewLines() {
    QFile script(scriptPath_);
    if (!script.open(QIODevice::ReadOnly) || script.size() <= readOffset_) {
        return;
    }
    script.seek(readOffset_);
    const QByteArray added = script.readAll();
    readOffset_ += added.size();
    // Bytes are decoded only once their newline has come: "rel" and a later "oad\n" give one
    // "reload", and a UTF-8 character split between two reads stays whole.
    partialLine_ += added;
    qsizetype end = 0;
    while ((end = partialLine_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(partialLine_.left(end)).trimmed();
        partialLine_.remove(0, end + 1);
        if (!line.isEmpty()) {
            pending_.append(line);
        }
    }
}

}  // namespace kelvora
