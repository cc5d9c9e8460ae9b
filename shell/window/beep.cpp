/*
 * Builds a tone as a WAV image in memory, writes it to a temporary file and gives that file's path
 * to a QSoundEffect. The constructor does this once, and Play only triggers the prepared effect.
 * When a step of the set-up fails, the constructor leaves early with Sound still null, which is
 * what Play tests for.
 */
#include "shell/window/beep.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qel {
namespace {

void Append32(QByteArray& b, quint32 v) {
    quint32 le = qToLittleEndian(v);
    b.append(reinterpret_cast<const char*>(&le), 4);
}
void Append16(QByteArray& b, quint16 v) {
    quint16 le = qToLittleEndian(v);
    b.append(reinterpret_cast<const char*>(&le), 2);
}

} // namespace

QByteArray MakeToneWav(int sampleRate, double frequency, double seconds) {
    const int samples = int(sampleRate * seconds);
    const int fade = sampleRate / 200; // 5 ms: no click at either end
    QByteArray wav;
    wav.reserve(44 + samples * 2);
    wav.append("RIFF");
    // The RIFF size leaves out its own 8-byte header: 2205 samples make a 4454-byte file and the
    // value 4446.
    Append32(wav, quint32(36 + samples * 2));
    wav.append("WAVEfmt ");
    Append32(wav, 16);
    Append16(wav, 1); // PCM
    Append16(wav, 1); // mono
    Append32(wav, quint32(sampleRate));
    Append32(wav, quint32(sampleRate * 2));
    Append16(wav, 2);
    Append16(wav, 16);
    wav.append("data");
    Append32(wav, quint32(samples * 2));
    for (int i = 0; i < samples; ++i) {
        // At 22050 Hz fade is 110: the factor is 0 at i = 0, 0.5 at i = 55 and 1 from i = 110, and
        // falls back to 0 at the last sample.
        double envelope = std::min({1.0, double(i) / fade, double(samples - 1 - i) / fade});
        double v = 0.4 * envelope * std::sin(2 * std::numbers::pi * frequency * i / sampleRate);
        Append16(wav, quint16(qint16(std::lround(v * 32767))));
    }
    return wav;
}

TBeeper::TBeeper(QObject* parent) : QObject(parent) {
    // Looking for an output may make the sound system complain that there is none: say nothing then.
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    bool haveOutput = !QMediaDevices::audioOutputs().isEmpty();
    qInstallMessageHandler(previous);
    if (!haveOutput) return;
    ToneFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/qel-beep-XXXXXX.wav"));
    // QSoundEffect opens the file by name, so the buffered bytes must be flushed first.
    if (!ToneFile->open() || ToneFile->write(MakeToneWav(22050, 880, 0.1)) < 0 || !ToneFile->flush()) return;
    Sound = new QSoundEffect(this);
    Sound->setSource(QUrl::fromLocalFile(ToneFile->fileName()));
    Sound->setVolume(0.5f);
}

// Defaulted here, where QTemporaryFile is a complete type, because unique_ptr needs that to delete
// it.
TBeeper::~TBeeper() = default;

void TBeeper::Play() {
    if (Sound && Sound->status() != QSoundEffect::Error) Sound->play();
}

} // namespace qel
