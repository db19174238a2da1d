// Self-voicing, for players who cannot read the screen well: while on, the story page is read
// aloud once it is written (the name plate first), then the choices when they appear, and the
// entry under the key cursor or the button under the pointer on every screen, and the name of
// each screen as it opens. Speech plays
// at the voice level and never over a voice: it waits for the voice to end.
#pragma once

#include <deque>
#include <future>
#include <string>

class CArcStream;

class CSelfVoicing {
public:
    // From the settings (SelfVoicing).
    void Start(bool on);
    // The V key: switches, says "オン" or "オフ" and writes the setting.
    void Toggle();
    bool On() const { return on_; }
    // Once a frame: looks at the screens for something new to say, and plays what waits.
    void Update();
    // Forgets what was said and stops speaking (a new run, or the sound device going away).
    void Reset();

private:
    enum Kind { kPage, kChoice, kEntry, kSwitch, kScreen };
    struct Utterance {
        Kind kind;
        std::string sjis;
    };
    void _Observe();
    void _Say(Kind kind, const std::string& sjis);
    void _StopSpeech();
    void _StartNext();
    void _Free();
    void _Play(const Utterance& u, const std::string& wave);

    bool on_ = false;
    std::deque<Utterance> queue_;
    int slot_ = -1;              // the sound device slot of the speech that plays
    CArcStream* stream_ = nullptr;   // its file, which the slot reads until it is deleted
    Utterance playing_{kPage, {}};
    bool systemSays_ = false;    // the system's synthesiser was handed playing_ (it speaks on by itself)
    std::string lastPage_, lastChoices_, lastEntry_, lastScreen_;
    bool waiting_ = false;   // speech waits for a voice to end (traced once)
    std::future<std::string> synth_;   // speech being made on a worker (real window only)
    Utterance synthFor_{kPage, {}};
    bool synthDropped_ = false;        // what it makes is no longer wanted
};

extern CSelfVoicing g_selfVoicing;
