// wavoric-render: an offline VST 2 host. Loads a plug-in, plays notes, a Standard MIDI File
// and/or a WAV file through it, and writes its output as a 32-bit float WAV file. It prints the
// levels per channel and the program the plug-in reports at the end.
//
//   wavoric-render PLUGIN.so -o OUT.wav [--seconds S] [--rate R] [--block B] [--program P]
//                  [--note KEY:START:LENGTH[:VELOCITY]]... [--midi FILE.mid] [--input IN.wav]
//
// --program selects the plug-in's program P (0 .. its program count - 1) before the render, as a
// host's program list does.
// PLUGIN.so is a path: a name without "/" is a file in the current folder (never one the dynamic
// loader finds on its search path). An --input is refused for a plug-in without audio inputs.
// The output has an 18-byte "fmt " chunk (format 3, IEEE float, with its cbSize of 0) and a
// "fact" chunk, so that readers of the format take it without a warning.
//
// Any failure prints one line to standard error and exits with 1 (2 for a bad command line).
// Texts the plug-in or a file gives (its program's name, a reason) are printed escaped as
// messages are (wv::EscapeMessageLine): none can move the terminal's cursor, clear the screen
// over the report or write a line of its own.
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/sample_rate.h"
#include "modules/files/smf_file.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "tools/vst_host/vst_host.h"

namespace {

using wv::vsthost::TimedMidi;

constexpr double kMaxSeconds = 24.0 * 3600.0;
// Without --seconds the render lasts until the last event plus one second, but not longer than
// this: a small MIDI file could otherwise ask for a day of audio.
constexpr double kMaxDefaultSeconds = 600.0;
// A render that has run this long shows its progress, about once a second.
constexpr auto kProgressAfter = std::chrono::seconds(2);
constexpr auto kProgressEvery = std::chrono::seconds(1);
// The longest wait for a plug-in to report the program a MIDI program change selected.
constexpr auto kProgramSettle = std::chrono::seconds(1);
constexpr std::int64_t kMaxInputSamples = std::int64_t{1} << 30;
constexpr std::int64_t kReadBlockSamples = 1 << 16;

const char kUsage[] =
    "usage: wavoric-render PLUGIN.so -o OUT.wav [--seconds S] [--rate R] [--block B] "
    "[--program P] "
    "[--note KEY:START:LENGTH[:VELOCITY]]... [--midi FILE.mid] [--input IN.wav]";

struct Note {
  int key = 60;
  double start = 0.0;
  double length = 0.0;
  int velocity = 100;
};

struct Options {
  std::string plugin;
  std::string output;
  // < 0: long enough for the last note or MIDI event plus one second (at most ten minutes) or
  // for the input plus one second.
  double seconds = -1.0;
  int rate = 0;  // 0: the input's rate, else 44100
  int block = 512;
  int program = -1;  // -1: the plug-in's own
  std::vector<Note> notes;
  std::string midi;
  std::string input;
};

// Whole text must be a number.
bool ParseNumber(std::string_view text, double* out) {
  const auto parsed = wv::ParseDouble(text);
  if (parsed.used == 0 || parsed.used != text.size() || !std::isfinite(parsed.value)) return false;
  *out = parsed.value;
  return true;
}
bool ParseWhole(std::string_view text, int* out) {
  const auto parsed = wv::ParseInt(text);
  if (parsed.used == 0 || parsed.used != text.size()) return false;
  *out = parsed.value;
  return true;
}

bool ParseNote(std::string_view text, Note* note, std::string* error) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  *error = "bad --note " + std::string(text) +
           " (KEY:START:LENGTH[:VELOCITY], key 0-127, "
           "start >= 0, length > 0, velocity 1-127)";
  if (parts.size() < 3 || parts.size() > 4) return false;
  if (!ParseWhole(parts[0], &note->key) || note->key < 0 || note->key > 127) return false;
  if (!ParseNumber(parts[1], &note->start) || note->start < 0.0) return false;
  if (!ParseNumber(parts[2], &note->length) || !(note->length > 0.0)) return false;
  note->velocity = 100;
  if (parts.size() == 4 &&
      (!ParseWhole(parts[3], &note->velocity) || note->velocity < 1 || note->velocity > 127)) {
    return false;
  }
  return note->start + note->length <= kMaxSeconds;
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view* out) {
      if (i + 1 >= argc) {
        *error = "missing value after " + std::string(arg);
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "-o") {
      if (!value(&v)) return false;
      options->output = v;
    } else if (arg == "--seconds") {
      if (!value(&v)) return false;
      if (!ParseNumber(v, &options->seconds) || !(options->seconds > 0.0) ||
          options->seconds > kMaxSeconds) {
        *error = "bad --seconds " + std::string(v) + " (more than 0, at most 86400)";
        return false;
      }
    } else if (arg == "--rate") {
      if (!value(&v)) return false;
      if (!ParseWhole(v, &options->rate) || options->rate < kMinSampleRate ||
          options->rate > kMaxSampleRate) {
        *error = "bad --rate " + std::string(v) +
                 wv::Format(" (%d to %d)", kMinSampleRate, kMaxSampleRate);
        return false;
      }
    } else if (arg == "--block") {
      if (!value(&v)) return false;
      if (!ParseWhole(v, &options->block) || options->block < 1 || options->block > 65536) {
        *error = "bad --block " + std::string(v) + " (1 to 65536)";
        return false;
      }
    } else if (arg == "--program") {
      if (!value(&v)) return false;
      if (!ParseWhole(v, &options->program) || options->program < 0) {
        *error = "bad --program " + std::string(v) + " (a program number from 0)";
        return false;
      }
    } else if (arg == "--note") {
      if (!value(&v)) return false;
      Note note;
      if (!ParseNote(v, &note, error)) return false;
      options->notes.push_back(note);
    } else if (arg == "--midi") {
      if (!value(&v)) return false;
      options->midi = v;
    } else if (arg == "--input") {
      if (!value(&v)) return false;
      options->input = v;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + std::string(arg);
      return false;
    } else if (options->plugin.empty()) {
      options->plugin = arg;
    } else {
      *error = "more than one plug-in given: " + std::string(arg);
      return false;
    }
  }
  if (options->plugin.empty()) {
    *error = kUsage;
    return false;
  }
  if (options->output.empty()) {
    *error = "missing -o OUT.wav: no output file is named";
    return false;
  }
  // A name without "/" is a file here, as for any other file argument: dlopen would look for it
  // on the loader's search path instead.
  if (options->plugin.find('/') == std::string::npos) options->plugin = "./" + options->plugin;
  return true;
}

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// Reads the whole input file. Its header's frame count is never trusted for an allocation: the
// samples are read in blocks, so memory grows only with what the file really holds, and at most
// kMaxInputSamples of it.
bool ReadWav(const std::string& path, std::vector<std::vector<float>>* channels, int* rate,
             std::string* error) {
  SF_INFO info{};
  SndFile file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    *error = "cannot read audio file " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels <= 0) {
    *error = "cannot read audio file " + path + ": no channels";
    return false;
  }
  // Checked like --rate: the rate sets the render's length in frames.
  if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate) {
    *error = wv::Format("bad sample rate %d in audio file ", info.samplerate) + path +
             wv::Format(" (%d to %d)", kMinSampleRate, kMaxSampleRate);
    return false;
  }
  const std::int64_t count = info.channels;
  const std::int64_t block_frames = std::max<std::int64_t>(1, kReadBlockSamples / count);
  std::vector<float> block(static_cast<std::size_t>(block_frames * count));
  channels->assign(static_cast<std::size_t>(count), {});
  std::int64_t frames = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file.get(), block.data(), block_frames);
    if (got <= 0) break;
    if ((frames + got) * count > kMaxInputSamples) {
      *error = "cannot read audio file " + path +
               wv::Format(": more than %lld samples", static_cast<long long>(kMaxInputSamples));
      return false;
    }
    for (std::int64_t c = 0; c < count; ++c) {
      std::vector<float>& channel = (*channels)[static_cast<std::size_t>(c)];
      for (std::int64_t f = 0; f < got; ++f) {
        channel.push_back(block[static_cast<std::size_t>(f * count + c)]);
      }
    }
    frames += got;
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    *error = "cannot read audio file " + path + ": " + sf_strerror(file.get());
    return false;
  }
  *rate = info.samplerate;
  return true;
}

// The output file: "RIFF", an 18-byte "fmt " chunk (format 3, IEEE float, 32 bits, cbSize 0), a
// "fact" chunk with the frame count, then "data" with the interleaved little-endian samples. The
// sizes are written when it is finished. Writes fail as they happen (reported once, at Finish).
class FloatWavFile {
 public:
  static constexpr std::uint64_t kHeaderBytes = 58;
  // The most sample bytes the 32-bit RIFF size can describe.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

  ~FloatWavFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool Open(const std::string& path, int channels, int rate, std::string* error) {
    channels_ = channels;
    rate_ = rate;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    path_ = path;
    WriteHeader();
    return true;
  }
  void Write(const float* interleaved, std::int64_t frames) {
    static_assert(std::endian::native == std::endian::little, "samples are written as they lie");
    const std::size_t count = static_cast<std::size_t>(frames) * channels_;
    if (std::fwrite(interleaved, sizeof(float), count, file_) != count && error_ == 0) {
      error_ = errno != 0 ? errno : EIO;
    }
    frames_ += frames;
  }
  bool Finish(std::string* error) {
    if (std::fseek(file_, 0, SEEK_SET) == 0) WriteHeader();
    if (std::ferror(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (error_ == 0 && !closed) error_ = errno != 0 ? errno : EIO;
    if (error_ != 0) {
      *error = "cannot write " + path_ + ": " + std::strerror(error_);
      return false;
    }
    return true;
  }

 private:
  void Put(const char* tag) { std::fwrite(tag, 1, 4, file_); }
  void Put16(std::uint32_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, file_);
  }
  void Put32(std::uint32_t v) {
    Put16(v & 0xFFFF);
    Put16(v >> 16);
  }
  void WriteHeader() {
    const auto data =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(frames_) * channels_ * 4);
    Put("RIFF");
    Put32(static_cast<std::uint32_t>(kHeaderBytes - 8) + data);
    Put("WAVE");
    Put("fmt ");
    Put32(18);
    Put16(3);  // IEEE float
    Put16(static_cast<std::uint32_t>(channels_));
    Put32(static_cast<std::uint32_t>(rate_));
    Put32(static_cast<std::uint32_t>(rate_ * channels_ * 4));
    Put16(static_cast<std::uint32_t>(channels_ * 4));
    Put16(32);
    Put16(0);  // cbSize: no extension
    Put("fact");
    Put32(4);
    Put32(static_cast<std::uint32_t>(frames_));
    Put("data");
    Put32(data);
  }

  FILE* file_ = nullptr;
  std::string path_;
  int channels_ = 1;
  int rate_ = 0;
  std::int64_t frames_ = 0;
  int error_ = 0;
};

// A text of the plug-in's or of a file's, as a line of ours shows it.
std::string Escaped(const std::string& text) {
  return wv::Utf16ToUtf8(wv::EscapeMessageLine(wv::Utf8ToUtf16(text)));
}

std::string Decibels(double level) {
  if (!(level > 0.0)) return "-inf dBFS";
  return wv::Format("%.1f dBFS", 20.0 * std::log10(level));
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "wavoric-render: %s\n", error.c_str());
    return 2;
  }
  auto fail = [](const std::string& text) {
    std::fprintf(stderr, "wavoric-render: %s\n", Escaped(text).c_str());
    return 1;
  };

  // Inputs first: a bad MIDI or WAV file is reported before the plug-in is touched.
  std::vector<std::vector<float>> input;
  int input_rate = 0;
  if (!options.input.empty() && !ReadWav(options.input, &input, &input_rate, &error)) {
    return fail(error);
  }
  const int rate = options.rate > 0 ? options.rate : (input_rate > 0 ? input_rate : 44100);
  if (input_rate > 0 && input_rate != rate) {
    return fail(
        wv::Format("the input's rate %d differs from --rate %d (no resampling)", input_rate, rate));
  }
  wv::smf::MidiFileEvents file_events;
  if (!options.midi.empty() && !wv::smf::ReadMidiFileAt(options.midi, &file_events, &error)) {
    return fail(error);
  }

  double seconds = options.seconds;
  if (seconds < 0.0) {
    double last_event = 0.0;
    for (const Note& n : options.notes) last_event = std::max(last_event, n.start + n.length);
    for (std::size_t i = 0; i < file_events.size(); ++i) {
      last_event = std::max(last_event, file_events[i].seconds);
    }
    double end = last_event + 1.0;
    if (end > kMaxDefaultSeconds) {
      std::fprintf(stderr,
                   "wavoric-render: the last event is at %.1f s; rendering %.0f s (give --seconds "
                   "for a longer render)\n",
                   last_event, kMaxDefaultSeconds);
      end = kMaxDefaultSeconds;
    }
    // The input's own length counts in full: it is audio the file really holds.
    if (!input.empty()) end = std::max(end, static_cast<double>(input[0].size()) / rate + 1.0);
    seconds = std::min(end, kMaxSeconds);
  }
  const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
  // Events at or past the end are dropped before their time becomes a frame number: a time far
  // beyond the render would overflow the conversion.
  auto inside = [rate, frames](double s) { return s * rate < static_cast<double>(frames); };
  auto to_frame = [rate](double s) { return static_cast<std::int64_t>(std::llround(s * rate)); };
  std::vector<TimedMidi> midi;
  for (const Note& n : options.notes) {
    if (!inside(n.start)) continue;
    wv::vsthost::AddNote(&midi, n.key, to_frame(n.start), to_frame(n.length), n.velocity);
  }
  for (std::size_t i = 0; i < file_events.size(); ++i) {
    const wv::smf::MidiFileEvent e = file_events[i];
    if (!inside(e.seconds)) continue;
    midi.push_back(
        {to_frame(e.seconds), std::vector<std::uint8_t>(e.bytes.begin(), e.bytes.end())});
  }
  file_events.clear();

  auto plugin = wv::vsthost::HostedPlugin::Load(options.plugin, &error);
  if (!plugin) return fail(error);
  const int channels = plugin->NumOutputs();
  if (channels <= 0 || channels > 64) {
    return fail(wv::Format("the plug-in reports %d audio outputs", channels));
  }
  if (plugin->effect()->processReplacing == nullptr) {
    return fail("the plug-in has no processReplacing");
  }
  if (!input.empty() && plugin->NumInputs() <= 0) {
    return fail("the plug-in has no audio inputs: --input " + options.input +
                " cannot be played through it");
  }
  if (static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) * 4 >
      FloatWavFile::kMaxDataBytes) {
    return fail(wv::Format("%lld frames of %d channels pass the 4 GiB a WAV file can hold",
                           static_cast<long long>(frames), channels));
  }
  plugin->Open();
  if (options.program >= 0) {
    if (options.program >= plugin->NumPrograms()) {
      return fail(wv::Format("--program %d: the plug-in has %d programs", options.program,
                             plugin->NumPrograms()));
    }
    plugin->SetProgram(options.program);
  }
  plugin->SetSampleRate(rate);
  plugin->SetBlockSize(options.block);
  plugin->Resume();

  FloatWavFile out;
  if (!out.Open(options.output, channels, rate, &error)) return fail(error);

  std::vector<double> peak(channels, 0.0), sum_squares(channels, 0.0);
  std::vector<float> interleaved(static_cast<std::size_t>(options.block) * channels);
  std::int64_t written = 0;
  // Progress by wall time: a render that takes more than a few seconds, however short its audio,
  // reports how far it is about once a second.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  Clock::time_point next_report = started + kProgressAfter;
  int reported_percent = -1;
  std::int64_t blocks = 0;
  auto sink = [&](std::span<float* const> outputs, std::int32_t n) {
    for (int c = 0; c < channels; ++c) {
      const float* samples = outputs[c];
      for (std::int32_t i = 0; i < n; ++i) {
        const double x = samples[i];
        peak[c] = std::max(peak[c], std::fabs(x));
        sum_squares[c] += x * x;
        interleaved[static_cast<std::size_t>(i) * channels + c] = samples[i];
      }
    }
    out.Write(interleaved.data(), n);
    written += n;
    // The clock is read every few blocks: blocks may be a single frame.
    if (++blocks % 16 != 0 && written < frames) return;
    const Clock::time_point now = Clock::now();
    if (now < next_report && !(written == frames && reported_percent >= 0)) return;
    const int percent = static_cast<int>(written * 100 / std::max<std::int64_t>(frames, 1));
    if (percent == reported_percent) return;
    reported_percent = percent;
    next_report = now + kProgressEvery;
    std::fprintf(stderr, "rendering: %d%%\n", percent);
  };
  wv::vsthost::RenderTiming timing;
  if (!wv::vsthost::Render(*plugin, frames, midi, input, sink, &error, &timing)) {
    return fail(error);
  }
  if (!out.Finish(&error)) return fail(error);
  // The program the plug-in reports at the end. A plug-in may take a MIDI program change to the
  // program it reports on a timer of its own (this runtime's idle pass runs every 25 ms), so when
  // the render sent one the tool waits, at most kProgramSettle, for the program the last one
  // selected.
  const bool has_programs = plugin->NumPrograms() > 0;
  if (has_programs) {
    const TimedMidi* last_change = nullptr;
    for (const TimedMidi& m : midi) {
      if (m.bytes.size() >= 2 && (m.bytes[0] & 0xF0) == 0xC0 &&
          (last_change == nullptr || m.frame >= last_change->frame)) {
        last_change = &m;
      }
    }
    const Clock::time_point give_up = Clock::now() + kProgramSettle;
    while (last_change != nullptr && plugin->GetProgram() != last_change->bytes[1] &&
           Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const std::int32_t program = has_programs ? plugin->GetProgram() : 0;
  const std::string program_name = has_programs ? plugin->ProgramName() : std::string();
  plugin.reset();

  std::printf("wrote %s: %d channels, %lld frames at %d Hz\n", options.output.c_str(), channels,
              static_cast<long long>(frames), rate);
  for (int c = 0; c < channels; ++c) {
    const double rms = frames > 0 ? std::sqrt(sum_squares[c] / static_cast<double>(frames)) : 0.0;
    std::printf("%s\n", wv::Format("channel %d: peak %.6f (%s), RMS %.6f (%s)", c + 1, peak[c],
                                   Decibels(peak[c]), rms, Decibels(rms))
                            .c_str());
  }
  if (has_programs) {
    std::printf("program: %d \"%s\"\n", program, Escaped(program_name).c_str());
  }
  const double host = std::max(timing.HostSeconds(), 0.0);
  std::printf("%s\n",
              wv::Format("time: plug-in %.3f s, host %.3f s (%.2f%% of the plug-in's)",
                         timing.plugin_seconds, host,
                         timing.plugin_seconds > 0.0 ? 100.0 * host / timing.plugin_seconds : 0.0)
                  .c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wavoric-render: %s\n", Escaped(e.what()).c_str());
    return 1;
  }
}
