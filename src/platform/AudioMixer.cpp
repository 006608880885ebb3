/*
 * Sums float clips into the caller's buffer, one sample per frame. Free voices sit in a map by id,
 * each with its own position and volume, while lanes hold queues in which the front clip is the
 * one playing. Only render moves positions and ramps forward, so time here is counted in rendered
 * frames, and a voice is dropped in the same call that renders its last sample.
 */
#include "platform/AudioMixer.h"
#include <algorithm>
#include <cmath>

quint64 AudioMixer::start(const AudioClip &clip, float volume)
{
    const quint64 id = nextId++;
    Voice v;
    v.clip = clip;
    v.volume = v.target = volume;
    voices.emplace(id, std::move(v));
    return id;
}

void AudioMixer::stop(quint64 id) { voices.erase(id); }

void AudioMixer::ramp(quint64 id, float target, double seconds)
{
    const auto it = voices.find(id);
    if (it == voices.end())
        return;
    Voice &v = it->second;
    const auto frames = qsizetype(std::llround(std::max(seconds, 0.0) * AudioClip::rate));
    v.target = target;
    if (frames <= 0) {
        v.volume = target;
        v.rampLeft = 0;
        return;
    }
    // The step starts from the current volume, so a new ramp takes over from a running one without
    // a jump. Going from 1.0 to 0.0 over 100 frames gives a step of -0.01.
    v.rampLeft = frames;
    v.step = (target - v.volume) / float(frames);
}

float AudioMixer::volume(quint64 id) const
{
    const auto it = voices.find(id);
    return it == voices.end() ? 0.0f : it->second.volume;
}

void AudioMixer::queueOnLane(int lane, const AudioClip &clip)
{
    if (lane < 0 || lane >= laneCount || clip.isEmpty())
        return;
    lanes[size_t(lane)].clips.push_back(clip);
}

qsizetype AudioMixer::laneFrames(int lane) const
{
    if (lane < 0 || lane >= laneCount)
        return 0;
    const Lane &l = lanes[size_t(lane)];
    // Only the front clip can be partly played, so pos is subtracted once: clips of 300 and 200
    // frames with pos at 100 leave 400.
    qsizetype total = -l.pos;
    for (const AudioClip &c : l.clips)
        total += c.frames();
    return std::max<qsizetype>(total, 0);
}

std::vector<AudioMixer::Ended> AudioMixer::render(float *out, qsizetype frames)
{
    std::fill(out, out + frames, 0.0f);
    std::vector<Ended> ended;
    for (auto it = voices.begin(); it != voices.end();) {
        Voice &v = it->second;
        const std::vector<float> &s = *v.clip.samples;
        const qsizetype n = std::min(frames, v.clip.frames() - v.pos);
        for (qsizetype i = 0; i < n; ++i) {
            // The volume steps before the sample is mixed, and the last step is replaced by
            // target, so rounding in the float sum does not remain.
            if (v.rampLeft > 0) {
                v.volume += v.step;
                if (--v.rampLeft == 0)
                    v.volume = v.target;
            }
            out[i] += s[size_t(v.pos + i)] * v.volume;
        }
        v.pos += n;
        if (v.pos >= v.clip.frames()) {
            ended.push_back({it->first, n});
            it = voices.erase(it);
        } else {
            ++it;
        }
    }
    for (Lane &l : lanes) {
        qsizetype i = 0;
        // queueOnLane refuses empty clips, so each pass plays at least one frame. When a clip ends
        // inside the block, the next one follows without a gap.
        while (i < frames && !l.clips.empty()) {
            const AudioClip &c = l.clips.front();
            const qsizetype n = std::min(frames - i, c.frames() - l.pos);
            const float *s = c.samples->data() + l.pos;
            for (qsizetype k = 0; k < n; ++k)
                out[i + k] += s[k];
            i += n;
            l.pos += n;
            if (l.pos >= c.frames()) {
                l.clips.pop_front();
                l.pos = 0;
            }
        }
    }
    for (qsizetype i = 0; i < frames; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    return ended;
}

qsizetype AudioMixer::framesToNextEnd() const
{
    qsizetype best = -1;
    for (const auto &[id, v] : voices) {
        const qsizetype left = v.clip.frames() - v.pos;
        if (best < 0 || left < best)
            best = left;
    }
    return best;
}

bool AudioMixer::idle() const
{
    if (!voices.empty())
        return false;
    return std::all_of(lanes.begin(), lanes.end(), [](const Lane &l) { return l.clips.empty(); });
}
