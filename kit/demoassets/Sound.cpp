// Music, sound effects and voices: a small synthesiser, a few original chord-progression pieces
// (each an intro and a loop part), effect recipes and "formant blip" voices; written as RIFF
// WAVE or Ogg Vorbis and packed into the four sound archives.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <vorbis/vorbisenc.h>

#include "kit/demoassets/Output.h"
#include "kit/demoassets/Speech.h"

namespace {

// Builds each sound as floating-point samples in a Buffer, encodes it and gathers the results into
// archives. MakeSounds queues Jobs in a fixed order, RunJobs renders and encodes them on worker
// threads, and Pack then writes consecutive ranges of that list. Music goes from RenderBars
// through Echo and SoftClip to Vorbis, effects mix Tone and NoiseBand and end in Wave, and voices
// come from Speak or the Voice fallback. Generators add into a buffer that must already have its
// final size, so level changes such as Normalise come after the mixing. Random choices derive from
// fixed seeds, so thread timing does not alter them.
constexpr float kPi = 3.14159265358979f;

// Samples are floats with a nominal range of -1..1, but mixing may exceed it until Normalise or
// SoftClip is applied. A frame is one sample per channel, so at 44100 Hz stereo one second is
// 44100 frames and 88200 floats.
struct Buffer {
    int rate = 44100, channels = 2;
    std::vector<float> s;   // interleaved
    size_t Frames() const { return s.size() / channels; }
    // Discards the old content and leaves silence; the generators rely on this because they only
    // add.
    void Resize(size_t frames) { s.assign(frames * channels, 0.0f); }
    void Add(size_t frame, float l, float r)
    {
        // Frames past the end are dropped, so a generator may let a release run beyond the buffer.
        // The buffer length therefore decides how much of a tail survives.
        if (frame >= Frames()) return;
        // Any channel count other than 2 takes the mono path, where the average of both sides
        // keeps a sound with l == r at its own level.
        if (channels == 2) { s[frame * 2] += l; s[frame * 2 + 1] += r; }
        else s[frame] += (l + r) * 0.5f;
    }
};

float Mtof(float m) { return 440.0f * std::pow(2.0f, (m - 69) / 12.0f); }

// Deterministic noise source.
struct Noise {
    uint32_t state;
    // Xorshift can never leave a state of zero, so the added 1 lets seed 0 start from state 1. The
    // multiplication spreads neighbouring seeds far apart.
    explicit Noise(uint32_t seed) : state(seed * 2654435761u + 1) {}
    float Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The low 24 bits give 0..16777215; dividing by 8388608 and subtracting 1 maps them to -1
        // up to just under 1.
        return (state & 0xFFFFFF) / float(0x800000) - 1.0f;
    }
};

enum class Inst { Pad, Piano, Bass, Bell, Pluck, Lead };

// One note into the buffer at time t (seconds), duration d, midi pitch, velocity, pan -1..1.
void Note(Buffer& b, Inst inst, float t, float d, float pitch, float vel, float pan)
{
    float f = Mtof(pitch);
    float attack = 0.005f, release = 0.25f;
    switch (inst) {
    case Inst::Pad: attack = 0.35f; release = 0.8f; break;
    case Inst::Bass: release = 0.12f; break;
    case Inst::Bell: release = 1.2f; break;
    case Inst::Lead: attack = 0.03f; release = 0.2f; break;
    default: break;
    }
    // The release comes after d, so a note occupies d + release seconds: a Bell with d = 1 sounds
    // for 2.2 s and overlaps whatever follows.
    size_t start = size_t(t * b.rate), len = size_t((d + release) * b.rate);
    // Equal-power panning: the squares of the two gains add up to 1. The centre gives about 0.707
    // on each side, and pan must stay within -1..1 or a square root becomes NaN.
    float gl = std::sqrt(0.5f * (1 - pan)), gr = std::sqrt(0.5f * (1 + pan));
    float lp = 0;   // one-pole low-pass state for the pad
    for (size_t i = 0; i < len; ++i) {
        float x = float(i) / b.rate;
        float env = x < attack ? x / attack : 1.0f;
        // The release multiplies the attack ramp instead of replacing it, so a note shorter than
        // its attack keeps rising while it is being released and does not jump in level.
        if (x > d) env *= std::max(0.0f, 1 - (x - d) / release);
        float ph = 2 * kPi * f * x, v = 0;
        switch (inst) {
        case Inst::Pad: {
            float saw = 0;
            for (int k = 0; k < 3; ++k) {
                // The three sawtooths run at 0.996, 1 and 1.004 times the pitch; their slow
                // beating gives the pad its width.
                float det = 1 + (k - 1) * 0.004f;
                float p = f * det * x;
                saw += 2 * (p - std::floor(p + 0.5f));
            }
            // The coefficient applies per sample, so the cutoff moves with the sample rate; at
            // 44100 Hz it lies near 430 Hz. The sine added below restores the fundamental that
            // this filter weakens for high notes.
            lp += (saw / 3 - lp) * 0.06f;
            v = lp * 0.9f + 0.25f * std::sin(ph);
            break;
        }
        case Inst::Piano:
            v = (std::sin(ph) + 0.4f * std::sin(2 * ph) * std::exp(-x * 3) + 0.15f * std::sin(3 * ph) * std::exp(-x * 5)) *
                std::exp(-x * 1.6f);
            break;
        case Inst::Bass: v = (std::sin(ph) + 0.3f * std::sin(2 * ph)) * std::exp(-x * 1.2f); break;
        // The partial at 2.76 times the pitch is not a harmonic, which makes the tone metallic; it
        // decays faster than the fundamental, so the strike is bright and the tail pure.
        case Inst::Bell: v = (std::sin(ph) + 0.5f * std::sin(ph * 2.76f) * std::exp(-x * 4)) * std::exp(-x * 2.2f); break;
        case Inst::Pluck: v = (std::sin(ph) + 0.3f * std::sin(3 * ph)) * std::exp(-x * 7); break;
        case Inst::Lead: {
            float vib = std::sin(2 * kPi * 5.5f * x) * 0.004f * Smooth(0.15f, 0.5f, x);
            float p = f * x * (1 + vib);
            float tri = 4 * std::fabs(p - std::floor(p + 0.5f)) - 1;
            v = 0.6f * tri + 0.4f * std::sin(2 * kPi * p);
            break;
        }
        }
        float o = v * env * vel;
        b.Add(start + i, o * gl, o * gr);
    }
}

// kind 0 is a kick, 1 a snare, 2 a short hi-hat and any other value a longer one, with 3 adding a
// jingle. The Noise is shared by reference, so successive hits continue one sequence and do not
// repeat the same burst.
void Drum(Buffer& b, int kind, float t, float vel, Noise& n)
{
    size_t start = size_t(t * b.rate);
    float len = kind == 0 ? 0.35f : (kind == 1 ? 0.2f : (kind == 2 ? 0.05f : 0.18f));
    float hp = 0, prev = 0;
    for (size_t i = 0, e = size_t(len * b.rate); i < e; ++i) {
        float x = float(i) / b.rate, v = 0;
        // The bracket is the integral of the frequency 50 + 60 * exp(-30x), so the pitch falls
        // smoothly from 110 Hz towards 50 Hz. Multiplying a changing frequency by x directly would
        // give a different sweep.
        if (kind == 0) v = std::sin(2 * kPi * (50 * x + 60 * (1 - std::exp(-x * 30)) / 30)) * std::exp(-x * 9);
        else if (kind == 1) v = (n.Next() * 0.7f + 0.5f * std::sin(2 * kPi * 190 * x)) * std::exp(-x * 22);
        else {
            float w = n.Next();
            // A one-pole high-pass: it passes the change between successive noise samples and
            // removes the low rumble, leaving a hiss.
            hp = 0.7f * (hp + w - prev);
            prev = w;
            v = hp * std::exp(-x * (kind == 2 ? 80 : 25));
            if (kind == 3) v *= 0.8f + 0.2f * std::sin(2 * kPi * 4200 * x);   // jingles
        }
        // Linear gains here, unlike in Note: hats get 0.7 left and 1.3 right, while kick and snare
        // get 1 on both sides.
        float pan = kind >= 2 ? 0.3f : 0;
        b.Add(start + i, v * vel * (1 - pan), v * vel * (1 + pan));
    }
}

struct Piece {
    const char* name;
    int root;          // midi note of the key's tonic (around C3..B3)
    bool minor;
    float bpm;
    // Indexed by bar number modulo 4, so a loop length that is a multiple of 4 ends on the last
    // chord and restarts on the first.
    int prog[4];       // scale degrees 0..6
    int style;         // 0 gentle, 1 light pop, 2 piano ballad, 3 tense, 4 bright with tambourine
    bool intro;
    // MusicPart also reads this as a switch: a piece without an intro and with more than 8 bars is
    // rendered as a one-shot that fades out, not as a loop.
    int loopBars;      // the loop part's length in bars
};

const Piece kPieces[16] = {
    {"bgm00", 48, false, 80, {0, 4, 5, 3}, 0, false, 36},
    {"bgm01", 50, false, 96, {0, 5, 3, 4}, 0, true, 8},
    {"bgm02", 53, false, 104, {3, 4, 2, 5}, 1, true, 8},
    {"bgm03", 55, false, 84, {0, 2, 3, 0}, 0, true, 8},
    {"bgm04", 57, false, 120, {0, 4, 5, 3}, 4, true, 8},
    {"bgm05", 52, true, 76, {0, 5, 2, 6}, 2, true, 8},
    {"bgm06", 50, false, 88, {0, 3, 0, 4}, 0, true, 8},
    {"bgm07", 57, true, 112, {0, 0, 5, 4}, 3, true, 8},
    {"bgm08", 48, false, 100, {0, 3, 4, 0}, 1, true, 8},
    {"bgm09", 59, true, 80, {0, 3, 6, 2}, 2, true, 8},
    {"bgm10", 51, false, 92, {3, 4, 5, 0}, 0, true, 8},
    {"bgm11", 55, false, 108, {0, 4, 5, 3}, 4, true, 8},
    {"bgm12", 53, false, 90, {0, 2, 3, 4}, 0, true, 8},
    {"bgm13", 49, false, 72, {5, 3, 0, 4}, 2, true, 8},
    {"bgm14", 48, false, 100, {3, 4, 0, 5}, 1, true, 8},
    {"bgm15", 57, true, 70, {0, 3, 5, 4}, 2, false, 8},
};

int ScaleNote(const Piece& p, int degree)
{
    static const int major[7] = {0, 2, 4, 5, 7, 9, 11}, minor[7] = {0, 2, 3, 5, 7, 8, 10};
    // Rounds down for negative degrees too, where plain integer division would round towards zero.
    // Degree -1 gives octave -1 and d = 6, so with a major root of 48 the result is 48 - 12 + 11 =
    // 47; degree 8 gives 48 + 12 + 2 = 62.
    int oct = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    int d = degree - oct * 7;
    return p.root + oct * 12 + (p.minor ? minor : major)[d];
}

// Renders bars [bar0, bar0 + bars) of the piece; `intro` selects the intro arrangement.
void RenderBars(Buffer& b, const Piece& p, int bar0, int bars, bool intro, float offset, uint32_t seed)
{
    float beat = 60.0f / p.bpm, barLen = beat * 4;
    Noise noise(seed);
    // The melody is tracked in scale degrees, not midi notes; 14 is the tonic two octaves above
    // the root.
    int lastMel = 14;
    for (int bi = 0; bi < bars; ++bi) {
        int bar = bar0 + bi;
        float t0 = offset + bi * barLen;
        int deg = p.prog[bar % 4];
        // Stacks every second scale degree into a triad. For a major root of 48 and degree 4 this
        // is degrees 4, 6 and 8, or midi 55, 59 and 62.
        int chord[3] = {ScaleNote(p, deg), ScaleNote(p, deg + 2), ScaleNote(p, deg + 4)};
        // pad
        for (int k = 0; k < 3; ++k)
            Note(b, Inst::Pad, t0, barLen * 0.98f, float(chord[k] + 12), intro ? 0.05f : 0.07f, -0.4f + 0.4f * k);
        // bass
        float bv = p.style == 2 ? 0.0f : 0.22f;
        if (bv > 0) {
            Note(b, Inst::Bass, t0, beat * 1.8f, float(chord[0] - 12), bv, 0);
            // Odd bars move to the chord's fifth for the second half, so the bass is not static.
            Note(b, Inst::Bass, t0 + beat * 2, beat * 1.8f, float((bar % 2 ? chord[2] : chord[0]) - 12), bv * 0.9f, 0);
        }
        // arpeggio / piano
        Inst arp = p.style == 2 ? Inst::Piano : (p.style == 3 ? Inst::Pluck : Inst::Piano);
        int steps = p.style == 3 ? 16 : 8;
        for (int s = 0; s < steps; ++s) {
            static const int pat[8] = {0, 1, 2, 1, 0, 2, 1, 2};
            // The second half of the bar repeats the pattern shape an octave higher, except in
            // style 3, whose 16 steps stay in one register.
            int n = chord[pat[s % 8]] + (s >= steps / 2 && p.style != 3 ? 12 : 0);
            // In the intro's first bar the volume swells from half: with 8 steps, step 0 has
            // factor 0.5 and step 4 has 0.75.
            float vel = (s % 4 == 0 ? 0.16f : 0.11f) * (intro && bi == 0 ? 0.5f + 0.5f * s / steps : 1.0f);
            Note(b, arp, t0 + s * barLen / steps, barLen / steps * 1.5f, float(n), vel, s % 2 ? 0.3f : -0.3f);
        }
        if (p.style == 2) Note(b, Inst::Piano, t0, beat * 3, float(chord[0] - 12), 0.18f, 0);
        // drums
        if ((p.style == 1 || p.style == 3 || p.style == 4) && !(intro && bi == 0)) {
            for (int q = 0; q < 4; ++q) {
                Drum(b, 0, t0 + q * beat, q % 2 ? 0.25f : 0.4f, noise);
                if (q % 2) Drum(b, 1, t0 + q * beat, 0.18f, noise);
                Drum(b, p.style == 4 ? 3 : 2, t0 + q * beat + beat * 0.5f, 0.12f, noise);
                if (p.style == 4 && q == 3) Drum(b, 3, t0 + q * beat + beat * 0.75f, 0.1f, noise);
            }
        }
        // melody (not in the intro's first bar)
        if (intro && bi == 0) continue;
        // Lengths are in beats and every row adds up to 4, a full bar; zeros end the shorter rows.
        static const float rhythms[4][6] = {{1, 1, 1, 1, 0, 0}, {1.5f, 0.5f, 1, 1, 0, 0}, {2, 1, 1, 0, 0, 0},
                                            {0.5f, 0.5f, 1, 0.5f, 0.5f, 1}};
        // The hash depends only on the seed and the absolute bar number, not on the Noise, so
        // changes to the drums leave the melody alone. The intro and loop of a piece share a seed
        // and therefore draw the same rhythm for the same bar.
        uint32_t h = Hash32(seed * 977 + uint32_t(bar) * 31);
        const float* r = rhythms[h % 4];
        float pos = 0;
        for (int k = 0; k < 6 && r[k] > 0 && pos < 4; ++k) {
            uint32_t hk = Hash32(h + uint32_t(k) * 7919);
            int target;
            // Picks the chord tone closest to the last note over three octaves; on a tie the first
            // one found wins. With deg 4 and lastMel 14, degrees 13 and 15 are both one step away,
            // and 13 is kept.
            if (k == 0) {   // chord tone near the last note
                int best = lastMel, bestD = 99;
                for (int c = 0; c < 3; ++c)
                    for (int o = 7; o <= 21; o += 7) {
                        int dd = std::abs((deg + 2 * c + o) - lastMel);
                        if (dd < bestD) { bestD = dd; best = deg + 2 * c + o; }
                    }
                target = best;
            } else target = lastMel + int(hk % 5) - 2;
            // Keeps the walk between one octave above the root and just under three, clear of the
            // bass.
            target = std::clamp(target, 7, 20);
            lastMel = target;
            // The position still advances, and lastMel has already moved, so the line goes on
            // silently through the rest. The first note of a bar is never a rest, which keeps the
            // chord change audible.
            if (hk % 9 == 0 && k > 0) { pos += r[k]; continue; }   // a rest now and then
            Note(b, p.style == 2 ? Inst::Bell : Inst::Lead, t0 + pos * beat, r[k] * beat * 0.92f,
                 float(ScaleNote(p, target)), p.style == 2 ? 0.2f : 0.17f, 0.1f);
            pos += r[k];
        }
    }
}

// A stereo ping-pong echo that adds space.
void Echo(Buffer& b, float delaySec, float feedback, float mix)
{
    // Needs a stereo buffer, since samples are addressed in pairs. Echoes are written only within
    // the existing length, so the caller must have reserved room for the tail.
    size_t d = size_t(delaySec * b.rate), n = b.Frames();
    std::vector<float> l(n), r(n);
    for (size_t i = 0; i < n; ++i) {
        float inL = b.s[i * 2], inR = b.s[i * 2 + 1];
        // Each side feeds on the other's delayed signal, which makes the echo alternate. With
        // feedback 0.35 and mix 0.3, a left impulse of 1 adds 0.15 on the right at once, 0.0525 on
        // the left after d and about 0.018 on the right after 2d. Feedback must stay below 1 for
        // this to die away.
        float dl = i >= d ? r[i - d] : 0, dr = i >= d ? l[i - d] : 0;
        l[i] = inR * 0.5f + dl * feedback;
        r[i] = inL * 0.5f + dr * feedback;
        b.s[i * 2] = inL + l[i] * mix;
        b.s[i * 2 + 1] = inR + r[i] * mix;
    }
}

void Normalise(Buffer& b, float peak)
{
    // The tiny starting peak avoids a division by zero for silent or empty buffers, and silence
    // stays silent.
    float m = 1e-6f;
    for (float v : b.s) m = std::max(m, std::fabs(v));
    float g = peak / m;
    for (float& v : b.s) v *= g;
}

void SoftClip(Buffer& b)
{
    for (float& v : b.s) v = std::tanh(v);
}

// ---- encoders ----

std::string Wave(const Buffer& b)
{
    std::string out;
    // Bytes are put out low end first by shifting, so the result does not depend on the machine's
    // byte order.
    auto put32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xFF); };
    auto put16 = [&](uint32_t v) { out += char(v & 0xFF); out += char((v >> 8) & 0xFF); };
    uint32_t bytes = uint32_t(b.s.size() * 2);
    out += "RIFF";
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make the 36.
    put32(36 + bytes);
    out += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(uint32_t(b.channels));
    put32(uint32_t(b.rate));
    put32(uint32_t(b.rate * b.channels * 2));
    put16(uint32_t(b.channels * 2));
    put16(16);
    out += "data";
    put32(bytes);
    // Clamping comes before the conversion so that loud samples saturate instead of wrapping
    // round. Going through int16_t and uint16_t keeps the two's complement bits: -1 becomes
    // -32767, stored as 0x8001.
    for (float v : b.s) put16(uint32_t(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767)))));
    return out;
}

bool Vorbis(const Buffer& b, float quality, uint32_t serial, std::string& out, std::string* error)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A refused format is the one failure reported here; only vi has been set up by then, so only
    // vi is cleared. Encoded data is appended to out.
    if (vorbis_encode_init_vbr(&vi, b.channels, b.rate, quality)) {
        vorbis_info_clear(&vi);
        if (error) *error = "vorbis encoder refused the format";
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "tb-demo-assets");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, int(serial));
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    ogg_stream_packetin(&os, &h0);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_page og;
    auto emit = [&](bool flush) {
        // pageout yields a page only once enough data has gathered, while flush forces out
        // whatever is waiting.
        while (flush ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            out.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
            out.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
        }
    };
    // The three header packets must come first, and flushing them here makes the audio start on a
    // new page, as Ogg Vorbis requires.
    emit(true);
    size_t frames = b.Frames(), pos = 0;
    while (true) {
        size_t n = std::min<size_t>(4096, frames - pos);
        float** buf = vorbis_analysis_buffer(&vd, int(n));
        for (size_t i = 0; i < n; ++i)
            for (int c = 0; c < b.channels; ++c) buf[c][i] = b.s[(pos + i) * b.channels + size_t(c)];
        // Writing 0 frames tells the encoder that the input has ended. That is why the loop makes
        // one more pass after the last samples: the blocks still held back are drained before the
        // break, and an empty buffer also ends properly.
        vorbis_analysis_wrote(&vd, int(n));
        pos += n;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                emit(false);
            }
        }
        if (n == 0) break;
    }
    emit(true);
    // Teardown runs against the order of setup: the block and the analysis state go before vi,
    // which the analysis state refers to.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

// ---- music ----

struct Job {
    std::string name;
    // Runs later on a worker thread, so the closure must own its data; the callers capture by
    // value for this reason.
    std::function<Buffer()> make;
    bool ogg;
    float quality;
    std::string bytes;
};

Buffer MusicPart(const Piece& p, bool intro, uint32_t seed)
{
    Buffer b;
    float barLen = 240.0f / p.bpm;
    int bars = intro ? 2 : p.loopBars;
    bool ending = !p.intro && p.loopBars > 8;
    // A loop gets two spare bars to catch releases and echoes. At 96 bpm a bar is 2.5 s, so 8 bars
    // need 20 s plus 5 s of tail.
    float tail = (intro || ending) ? 0 : barLen * 2;
    b.Resize(size_t((bars * barLen + tail + (ending ? 4 : 0)) * b.rate));
    RenderBars(b, p, intro ? 0 : 0, bars, intro, 0, seed);
    // Three quarters of a beat keeps the echoes in rhythm. It has to run before the tail is
    // wrapped, or echoes of the last bar would be missing at the loop's start.
    Echo(b, 60.0f / p.bpm * 0.75f, 0.35f, 0.3f);
    size_t body = size_t(bars * barLen * b.rate);
    if (!intro && !ending) {
        // wrap the tail over the start so the loop joins without a seam
        for (size_t i = body; i < b.Frames(); ++i)
            for (int c = 0; c < 2; ++c) b.s[(i - body) * 2 + c] += b.s[i * 2 + c];
        // Cuts the loop to exactly its bars once the tail has been folded in. The folding assumes
        // the tail is no longer than the body, so a loop needs at least two bars.
        b.s.resize(body * 2);
    }
    if (intro) {   // the intro ends where the loop begins; tails that run over are cut softly
        b.s.resize(body * 2);
        size_t fade = size_t(0.02f * b.rate);
        // Counts back from the last frame, which gets factor 0, so the cut makes no click.
        for (size_t i = 0; i < fade; ++i)
            for (int c = 0; c < 2; ++c) b.s[(body - 1 - i) * 2 + c] *= float(i) / fade;
    }
    if (ending) {   // fade the last bars out
        // The fade is measured from the end of the buffer, including the 4 extra seconds. At 80
        // bpm and 36 bars the buffer lasts 112 s and the fade takes 9 s, so it begins at 103 s, 5
        // s before the final bar ends.
        size_t n = b.Frames(), f = size_t(barLen * 3 * b.rate);
        for (size_t i = 0; i < f && i < n; ++i)
            for (int c = 0; c < 2; ++c) b.s[(n - 1 - i) * 2 + c] *= float(i) / f;
    }
    for (float& v : b.s) v *= 0.9f;
    // Comes last because the wrapped tail can add to already loud passages; tanh bends peaks below
    // 1 where a hard clip would distort them.
    SoftClip(b);
    return b;
}

// ---- effects ----

Buffer Mono(float seconds, int rate = 22050)
{
    Buffer b;
    b.rate = rate;
    b.channels = 1;
    b.Resize(size_t(seconds * rate));
    return b;
}

void Tone(Buffer& b, float t, float d, float f, float vel, float decay, float partial = 0)
{
    size_t s = size_t(t * b.rate);
    for (size_t i = 0, n = size_t(d * b.rate); i < n; ++i) {
        float x = float(i) / b.rate;
        // A 3 ms rise and a 10 ms closing ramp surround the exponential decay, so a tone starts
        // and ends at zero whatever its decay rate.
        float env = std::min(1.0f, x / 0.003f) * std::exp(-x * decay) * std::min(1.0f, (d - x) / 0.01f);
        float v = std::sin(2 * kPi * f * x) + partial * std::sin(2 * kPi * f * 2.76f * x);
        b.Add(s + i, v * env * vel, v * env * vel);
    }
}

// Filtered noise with an envelope function; lowpass coefficient k (0..1).
void NoiseBand(Buffer& b, uint32_t seed, float k, const std::function<float(float)>& env)
{
    Noise n(seed);
    float lp = 0, lp2 = 0;
    for (size_t i = 0; i < b.Frames(); ++i) {
        float x = float(i) / b.rate;
        // Two identical low-pass stages in a row give a steeper slope than one. A smaller k sounds
        // duller and also quieter, which the effects make up for with envelope factors above 1 or
        // Normalise.
        lp += (n.Next() - lp) * k;
        lp2 += (lp - lp2) * k;
        float v = lp2 * env(x);
        b.Add(i, v, v);
    }
}

// Makes a loop seamless by cross-fading its last `fade` seconds into its start.
void LoopSeam(Buffer& b, float fade)
{
    size_t f = size_t(fade * b.rate), n = b.Frames();
    for (size_t i = 0; i < f; ++i) {
        float a = float(i) / f;
        // The start begins as the material that followed the new last sample, then turns into
        // itself, so the jump back is continuous. The result is shorter by the fade: 4.5 s with
        // 0.5 s gives 4 s. Indexing is per sample, so the buffer must be mono.
        b.s[i] = b.s[i] * a + b.s[n - f + i] * (1 - a);
    }
    b.s.resize(n - f);
}

std::vector<Job> EffectJobs()
{
    std::vector<Job> jobs;
    auto add = [&](const char* name, std::function<Buffer()> f) { jobs.push_back({name, f, false, 0, {}}); };
    add("se000", [] { Buffer b = Mono(0.05f); Tone(b, 0, 0.05f, 1800, 0.35f, 60); return b; });
    add("se001", [] {
        Buffer b = Mono(0.22f);
        Tone(b, 0, 0.12f, 1320, 0.35f, 25, 0.2f);
        Tone(b, 0.06f, 0.16f, 1760, 0.35f, 20, 0.2f);
        return b;
    });
    add("se002", [] {
        Buffer b = Mono(0.24f);
        Tone(b, 0, 0.12f, 990, 0.35f, 25);
        Tone(b, 0.07f, 0.16f, 660, 0.35f, 18);
        return b;
    });
    add("se003", [] { Buffer b = Mono(0.07f); Tone(b, 0, 0.07f, 1200, 0.28f, 40); return b; });
    add("se004", [] {
        Buffer b = Mono(0.45f);
        const float f[3] = {1047, 1319, 1568};
        for (int i = 0; i < 3; ++i) Tone(b, i * 0.06f, 0.3f, f[i], 0.3f, 9, 0.3f);
        return b;
    });
    add("se005", [] {   // screenshot: the two clicks of a shutter
        Buffer b = Mono(0.14f);
        NoiseBand(b, 5, 0.5f, [](float x) {
            return x < 0.025f ? std::exp(-x * 150) * 2 : x >= 0.07f && x < 0.1f ? std::exp(-(x - 0.07f) * 120) * 1.5f : 0;
        });
        return b;
    });
    add("se010", [] {   // chime: four bell notes and a low answer
        Buffer b = Mono(4.0f);
        const float f[5] = {659, 523, 587, 392, 392};
        for (int i = 0; i < 5; ++i) Tone(b, i * 0.6f, 2.2f, f[i], i == 4 ? 0.25f : 0.35f, 1.6f, 0.5f);
        Normalise(b, 0.8f);
        return b;
    });
    add("se011", [] {   // door: a knock of wood and a short creak
        Buffer b = Mono(0.8f);
        NoiseBand(b, 11, 0.08f, [](float x) { return x < 0.15f ? std::exp(-x * 30) * 3 : 0; });
        Tone(b, 0, 0.2f, 90, 0.6f, 20);
        for (int i = 0; i < 30; ++i) Tone(b, 0.25f + i * 0.012f, 0.01f, 700 + i * 9.0f, 0.08f, 50);
        Normalise(b, 0.8f);
        return b;
    });
    add("se012", [] {   // footsteps, loopable (2 s)
        Buffer b = Mono(2.0f);
        for (int i = 0; i < 4; ++i) {
            float t = i * 0.5f;
            // Each step has its own seed, so the four differ slightly. They are 0.5 s apart and
            // the last ends well before 2 s, so the loop keeps an even pace without a cross-fade.
            NoiseBand(b, 120 + i, 0.15f, [t](float x) { return x >= t && x < t + 0.12f ? std::exp(-(x - t) * 40) * 2 : 0; });
            Tone(b, t, 0.08f, 80, 0.5f, 40);
        }
        Normalise(b, 0.7f);
        return b;
    });
    add("se013", [] {   // waves, loopable (4 s)
        Buffer b = Mono(4.5f);
        // The swell has a period of 4 s, the length after LoopSeam, so the two stretches being
        // blended are at the same point of the wave.
        NoiseBand(b, 13, 0.05f, [](float x) { return 0.4f + 0.6f * std::pow(std::sin(kPi * std::fmod(x, 4.0f) / 4.0f), 2.0f); });
        LoopSeam(b, 0.5f);
        Normalise(b, 0.6f);
        return b;
    });
    add("se014", [] {   // wind, loopable (4 s)
        Buffer b = Mono(4.5f);
        NoiseBand(b, 14, 0.02f, [](float x) { return 0.6f + 0.4f * std::sin(2 * kPi * x / 4.0f); });
        LoopSeam(b, 0.5f);
        Normalise(b, 0.5f);
        return b;
    });
    add("se015", [] {   // phone ring
        Buffer b = Mono(2.0f);
        for (int burst = 0; burst < 2; ++burst)
            for (int i = 0; i < 20; ++i) Tone(b, burst * 0.6f + i * 0.025f, 0.025f, i % 2 ? 1300 : 1600, 0.3f, 5);
        return b;
    });
    add("se016", [] {   // impact
        Buffer b = Mono(1.2f);
        Tone(b, 0, 1.0f, 55, 0.9f, 4);
        NoiseBand(b, 16, 0.2f, [](float x) { return std::exp(-x * 12) * 2; });
        Normalise(b, 0.9f);
        return b;
    });
    add("se017", [] {   // sparkle
        Buffer b = Mono(1.2f);
        for (int i = 0; i < 9; ++i) Tone(b, i * 0.07f, 0.5f, 2000 + 400.0f * float(Hash32(i) % 6), 0.18f, 8, 0.4f);
        return b;
    });
    return jobs;
}

// ---- voices: a pulse source through two vowel formants, in syllables ----

Buffer Voice(float basePitch, uint32_t seed)
{
    // Gives 3 to 10 syllables of 110 to 149 ms each, fixed by the seed, so a member sounds the
    // same in every build.
    int syllables = 3 + int(Hash32(seed) % 8);
    float syl = 0.11f + (Hash32(seed + 1) % 40) / 1000.0f;
    Buffer b = Mono(syllables * syl + 0.25f);
    static const float vowels[5][2] = {{800, 1200}, {300, 2300}, {350, 1300}, {500, 1900}, {500, 900}};
    float f1s[2] = {0, 0}, f2s[2] = {0, 0};
    double phase = 0;
    for (size_t i = 0; i < b.Frames(); ++i) {
        float x = float(i) / b.rate;
        // In the 0.25 s after the last syllable, k stays on that syllable and the last factor of
        // env mutes the output.
        int k = std::min(syllables - 1, int(x / syl));
        float in = x - k * syl;
        const float* v = vowels[Hash32(seed * 13 + uint32_t(k)) % 5];
        float contour = 1 + 0.12f * std::sin(kPi * x / (syllables * syl)) - (k == syllables - 1 ? 0.1f * in / syl : 0);
        float f0 = basePitch * contour * (1 + 0.03f * float(Hash32(seed + uint32_t(k)) % 5));
        // Phase is accumulated, not computed as f0 * x, so a pitch change between syllables does
        // not make the waveform jump.
        phase += f0 / b.rate;
        // High for a tenth of the period and -0.11 for the rest, which averages close to zero and
        // keeps a constant offset out of the resonators.
        float src = (phase - std::floor(phase)) < 0.1f ? 1.0f : -0.11f;   // pulse train
        float env = Smooth(0, 0.02f, in) * (1 - Smooth(syl - 0.03f, syl, in)) * (x < syllables * syl ? 1.0f : 0.0f);
        // two resonators (state-variable style)
        float out = 0;
        for (int r = 0; r < 2; ++r) {
            float fc = r == 0 ? v[0] : v[1];
            // g sets the resonator's centre frequency, about 0.23 for 800 Hz at 22050 Hz, and the
            // small q makes a narrow peak. The states carry over between syllables, so a vowel
            // change does not reset the filters.
            float g = 2 * std::sin(kPi * fc / b.rate), q = 0.12f;
            float& low = r == 0 ? f1s[0] : f2s[0];
            float& band = r == 0 ? f1s[1] : f2s[1];
            low += g * band;
            float high = src - low - q * band;
            band += g * high;
            out += band * (r == 0 ? 1.0f : 0.6f);
        }
        b.Add(i, out * env * 0.2f, out * env * 0.2f);
    }
    Normalise(b, 0.7f);
    return b;
}

// A voice member: the line spoken by the synthesiser in the speaker's voice, or the blip
// pattern when the synthesiser is not installed (the build goes on with a warning).
Buffer SpokenVoice(const std::string& name, const SpeechVoice& voice, float blipPitch, uint32_t seed)
{
    std::vector<int16_t> pcm;
    int rate = 0;
    if (!Speak(SpokenText(name), voice, pcm, rate)) {
        WarnOnce(SpeechAvailable() ? "espeak-ng failed on voice " + name + ": using synthesised blips"
                                   : "espeak-ng not found: the voices are synthesised blips, not speech");
        return Voice(blipPitch, seed);
    }
    // Starts empty at the rate Speak reported, since the synthesiser's rate need not match the
    // effects' default.
    Buffer b = Mono(0, rate);
    b.s.resize(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) b.s[i] = pcm[i] / 32768.0f;
    // The gain is folded into the target peak, because normalising afterwards would cancel it: -2
    // dB turns 0.7 into about 0.56.
    Normalise(b, 0.7f * std::pow(10.0f, voice.gainDb / 20));
    return b;
}

void RunJobs(std::vector<Job>& jobs, std::atomic<bool>& failed, std::string& error, std::mutex& lock)
{
    // hardware_concurrency may return 0 when the count is unknown, so at least one worker is
    // forced.
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic increment hands each index to exactly one worker, so job results are
            // written without a lock. The jobs vector must not grow while the pool runs.
            for (size_t i; (i = next++) < jobs.size();) {
                Buffer b = jobs[i].make();
                std::string err;
                if (jobs[i].ogg) {
                    // The serial number derives from the job's index, so it is the same whichever
                    // thread takes the job; inserting a job earlier in the list changes it for
                    // those after.
                    if (!Vorbis(b, jobs[i].quality, Hash32(uint32_t(i) + 77) & 0x7FFFFFFF, jobs[i].bytes, &err)) {
                        std::lock_guard<std::mutex> g(lock);
                        error = jobs[i].name + ": " + err;
                        // Other jobs carry on after a failure; if several fail, the last message
                        // stored is the one reported.
                        failed = true;
                    }
                } else jobs[i].bytes = Wave(b);
            }
        });
    // Joining makes every result visible to the caller and ends the use of the captured
    // references.
    for (auto& th : pool) th.join();
}

bool Pack(const std::string& path, const std::vector<Job>& jobs, size_t from, size_t to, std::string* error)
{
    std::vector<std::pair<std::string, std::string>> members;
    for (size_t i = from; i < to; ++i) members.emplace_back(jobs[i].name, jobs[i].bytes);
    return WriteArchive(path, members, error);
}

}   // namespace

bool MakeSounds(const std::string& dir, std::string* error)
{
    std::vector<Job> all;
    // music
    for (int i = 0; i < 16; ++i) {
        const Piece& p = kPieces[i];
        uint32_t seed = uint32_t(i) * 101 + 5;
        if (p.intro)
            all.push_back({std::string(p.name) + "_i", [p, seed] { return MusicPart(p, true, seed); }, true, 0.3f, {}});
        all.push_back({p.name, [p, seed] { return MusicPart(p, false, seed); }, true, 0.3f, {}});
    }
    // These marks split the list into the ranges Pack uses, so jobs must be added in this order:
    // music, effects, system voices, character voices.
    size_t musicEnd = all.size();
    for (Job& j : EffectJobs()) all.push_back(j);
    size_t seEnd = all.size();
    // system voices: a bright narrator-like voice
    const char* sys[] = {"svo0000", "svo0001", "svo0002", "svo0003", "svo0004", "svo0005", "svo0006",
                         "svo0007", "svo0008", "svo0009", "svo0010", "svo0011", "si0033",  "si0357"};
    for (size_t i = 0; i < sizeof sys / sizeof *sys; ++i) {
        uint32_t seed = uint32_t(i) + 500;
        std::string name = sys[i];
        all.push_back({name, [name, seed] { return SpokenVoice(name, kSystemVoice, 260, seed); }, true, 0.2f, {}});
    }
    size_t sysEnd = all.size();
    struct Cast { const char* prefix; float pitch; int count; SpeechVoice voice; };
    // the engine's character prefixes, by character index: 0 Sumika, 1 Chitose, 2 Daigo,
    // 3 the hero's mother, 4 and 5 second voices, 6 the teacher; each speaks in a voice of
    // its own (variant, pitch, speed)
    const Cast cast[] = {{"ha", 250, 40, {"ja+f2", 62, 150, 0}},  {"mi", 300, 40, {"ja+f4", 85, 195, 0}},
                         {"ko", 125, 20, {"ja", 28, 170, 0}},      {"ri", 210, 5, {"ja+f1", 45, 140, 0}},
                         {"yu", 180, 5, {"ja+m3", 50, 160, -2}},   {"sa", 340, 5, {"ja+f5", 75, 175, -2}},
                         {"to", 160, 5, {"ja+m2", 38, 135, 0}}};
    for (const Cast& c : cast)
        for (int n = 1; n <= c.count; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%04d", c.prefix, n);
            // Both prefix letters enter the seed, so equal numbers in different casts get
            // different blip patterns. The seed and pitch matter only when SpokenVoice falls back
            // to blips.
            uint32_t seed = Hash32(uint32_t(n) * 7 + uint32_t(c.prefix[0]) * 131 + uint32_t(c.prefix[1]));
            float pitch = c.pitch;
            SpeechVoice voice = c.voice;
            std::string member = name;
            all.push_back({member, [member, voice, pitch, seed] { return SpokenVoice(member, voice, pitch, seed); },
                           true, 0.2f, {}});
        }
    std::atomic<bool> failed{false};
    std::string err;
    std::mutex lock;
    RunJobs(all, failed, err, lock);
    // Checked before any packing, so an encoding failure writes no archive at all.
    if (failed) {
        if (error) *error = err;
        return false;
    }
    // The chain stops at the first archive that fails; those written before it stay on disk.
    return Pack(dir + "/sound.arc", all, 0, musicEnd, error) && Pack(dir + "/se.arc", all, musicEnd, seEnd, error) &&
           Pack(dir + "/sysvoice.arc", all, seEnd, sysEnd, error) &&
           Pack(dir + "/scrvoice.arc", all, sysEnd, all.size(), error);
}
