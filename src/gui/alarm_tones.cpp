#include "gui/alarm_tones.h"

#ifdef TQ_HAVE_ALSA
#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>
#endif

namespace tq::gui {

#ifdef TQ_HAVE_ALSA
namespace {

constexpr unsigned kRate = 22050;
constexpr unsigned kToneMs = 300;

// ALSA prints its own complaints (no card, no server) to stderr; a machine without sound is
// normal for this tool, so they are silenced.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

/// One tone as 16-bit samples, faded in and out over 5 ms so that it does not click.
void AppendTone(std::vector<std::int16_t>& out, double hz) {
    const unsigned n = kRate * kToneMs / 1000;
    const unsigned fade = kRate / 200;
    for (unsigned i = 0; i < n; ++i) {
        double level = 0.4;
        if (i < fade) level *= static_cast<double>(i) / fade;
        if (n - i < fade) level *= static_cast<double>(n - i) / fade;
        const double s = std::sin(2.0 * std::numbers::pi * hz * i / kRate);
        out.push_back(static_cast<std::int16_t>(level * 32767.0 * s));
    }
}

/// Plays the tones of hz one after another, 300 ms each.
bool PlayTones(std::initializer_list<double> hz) {
    snd_lib_error_set_handler(&QuietAlsaErrors);
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking so that a busy device fails at once; the writes then block.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    snd_pcm_nonblock(pcm, 0);
    bool played = false;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           100000) == 0) {
        std::vector<std::int16_t> samples;
        for (const double tone : hz) AppendTone(samples, tone);
        std::size_t done = 0;
        played = true;
        while (done < samples.size()) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, samples.size() - done);
            if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
            if (n < 0) {
                played = done > 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (done > 0) snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
    return played;
}

}  // namespace

bool PlayAlarmTones() {
    return PlayTones({1000.0, 500.0, 1000.0, 500.0, 1000.0, 500.0});
}

bool PlayPassTones() {
    return PlayTones({500.0, 1000.0});
}

#else

bool PlayAlarmTones() {
    return false;
}

bool PlayPassTones() {
    return false;
}

#endif

}  // namespace tq::gui
