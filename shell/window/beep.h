// The machine's beep: a short tone played asynchronously through Qt Multimedia. The tone is made at
// start-up as a WAV file in a temporary folder; with no audio output the beep is silent.
#pragma once

#include <QObject>

#include <memory>

class QSoundEffect;
class QTemporaryFile;

namespace qel {

class TBeeper : public QObject {
    Q_OBJECT
  public:
    explicit TBeeper(QObject* parent = nullptr);
    ~TBeeper() override;

    // Starts the tone and returns at once; a beep while one plays starts it again.
    void Play();

  private:
    std::unique_ptr<QTemporaryFile> ToneFile;
    QSoundEffect* Sound = nullptr;
};

// A 16-bit mono PCM WAV file of a sine tone with short fades at both ends.
QByteArray MakeToneWav(int sampleRate, double frequency, double seconds);

} // namespace qel
