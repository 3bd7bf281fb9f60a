// Demuxing and decoding one file with libavformat and libavcodec; the sound resampled with
// libswresample to stereo float at the mix rate. The bytes always come through our own reader
// (a file we opened, or memory) and nested opens are refused, so a playlist or concatenation
// file in a game folder cannot make the demuxer reach other files or the network.
//
// Times are microseconds from the container's start. A picture without a timestamp follows
// the one before by its duration. Decoding errors skip the packet; the end of the bytes (a cut
// file) flushes both decoders and ends the file.
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "media/media.h"

namespace vorane::media {
namespace {

// Size of the buffer handed to avio_alloc_context; ~Impl frees it through io->buffer.
constexpr int kReadBufferBytes = 64 * 1024;
// 1,000,000 / 25 = 40,000. Used when neither the packet nor the stream rate gives a duration, or
// when the computed one exceeds 10 s.
constexpr std::int64_t kDefaultFrameDuration = 40000;  // µs: 25 pictures a second
// A stream claiming more channels than this is not a sound we can mix down sensibly.
constexpr int kMostChannels = 64;

// The bytes under the demuxer: a host file or a file image.
struct ByteSource {
  // With file set, every read and seek goes through stdio; otherwise image holds the bytes and at
  // is the offset of the next byte to read.
  std::FILE* file = nullptr;
  std::vector<std::uint8_t> image;
  std::size_t at = 0;

  ~ByteSource() {
    if (file) std::fclose(file);
  }
  // AVIO read callback: returns the bytes copied, or AVERROR_EOF when none come. For an image of
  // 100 bytes with at 90, a request for 64 copies 10 and leaves at at 100, so the next call gives
  // AVERROR_EOF.
  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto& self = *static_cast<ByteSource*>(opaque);
    if (size <= 0) return 0;
    if (self.file) {
      const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), self.file);
      return got == 0 ? AVERROR_EOF : static_cast<int>(got);
    }
    if (self.at >= self.image.size()) return AVERROR_EOF;
    const std::size_t got = std::min(self.image.size() - self.at, static_cast<std::size_t>(size));
    std::memcpy(buffer, self.image.data() + self.at, got);
    self.at += got;
    return static_cast<int>(got);
  }
  // AVIO seek callback. The total size is measured on every call; for a host file that means
  // seeking to the end and back to the current position.
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<ByteSource*>(opaque);
    std::int64_t size = -1;
    if (self.file) {
      const long here = std::ftell(self.file);
      if (std::fseek(self.file, 0, SEEK_END) == 0) size = std::ftell(self.file);
      std::fseek(self.file, here, SEEK_SET);
    } else {
      size = static_cast<std::int64_t>(self.image.size());
    }
    // AVSEEK_FORCE is only a hint and is dropped. AVSEEK_SIZE asks for the total size, which is -1
    // when it cannot be measured.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t target = offset;
    if (whence == SEEK_CUR) target += self.file ? std::ftell(self.file) : static_cast<std::int64_t>(self.at);
    else if (whence == SEEK_END) target += size;
    else if (whence != SEEK_SET) return -1;
    // Targets before the start or past the end are refused with -1. The end itself is allowed, so
    // the next read gives EOF. With a size of 1000, SEEK_END with offset -10 lands on 990.
    if (target < 0 || (size >= 0 && target > size)) return -1;
    if (self.file) return std::fseek(self.file, target, SEEK_SET) == 0 ? target : -1;
    self.at = static_cast<std::size_t>(target);
    return target;
  }
};

// Nested opens (playlists, concatenation, references to other files) are refused.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// One opened codec and the stream index it takes packets from. A null context means there is no
// usable stream of that type, and a stream of -1 matches no packet.
struct Decoder {
  AVCodecContext* context = nullptr;
  int stream = -1;
  // Set once the null packet has been sent, so the end is sent only once per pass; finished is
  // what stops decode asking the decoder for more.
  bool flushed = false;   // the end was sent
  bool finished = false;  // the decoder gave AVERROR_EOF
  ~Decoder() { avcodec_free_context(&context); }
};

}  // namespace

// call_once sets the level once per process, whichever thread opens a file or converts first. The
// level is FFmpeg's global one, so it silences every FFmpeg log line.
void silence_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Demuxer, decoders and resampler for one file. Members are destroyed in reverse order after the
// destructor body, so bytes outlives io, whose callbacks point at it.
struct MediaFile::Impl {
  ByteSource bytes;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  Decoder video, audio;
  AVPacket* packet = nullptr;
  // A packet its decoder refused with EAGAIN stays in packet and is offered again on the next
  // feed_packet, before anything new is read.
  bool packet_pending = false;  // read, not yet taken by its decoder
  bool demux_ended = false;
  AVFrame* picture = nullptr;
  AVFrame* sound_frame = nullptr;
  // Subtracted by to_microseconds so times count from the container's start; rewind seeks back to
  // it.
  std::int64_t origin = 0;  // the container's start, in AV_TIME_BASE units
  std::int64_t picture_time = 0, picture_duration = kDefaultFrameDuration;
  bool have_picture_time = false;
  std::int64_t sound_time = 0;
  // End time of the last sound frame, given to the next frame that has no timestamp.
  std::int64_t next_sound_time = 0;  // where samples without a timestamp go
  SwrContext* resampler = nullptr;
  // These record the input the current resampler was built for. A frame that differs in layout,
  // format or rate makes ensure_resampler build a new one.
  AVChannelLayout resampler_layout{};
  int resampler_format = -1, resampler_rate = 0;
  bool resampler_drained = false;

  // The format context is closed before the AVIO context because CUSTOM_IO leaves pb to us. The
  // buffer is freed through io->buffer because AVIO may have replaced the one it was given.
  ~Impl() {
    swr_free(&resampler);
    av_channel_layout_uninit(&resampler_layout);
    av_frame_free(&picture);
    av_frame_free(&sound_frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }

  bool open(int decode_threads, std::string* why);
  bool open_decoder(Decoder& decoder, AVMediaType type, int decode_threads);
  std::int64_t to_microseconds(std::int64_t timestamp, const AVStream& stream) const;
  bool take_picture();
  bool take_sound(std::vector<float>& sound);
  bool ensure_resampler(const AVFrame& frame);
  std::size_t drain_resampler(std::vector<float>& sound);
  bool feed_packet();
};

namespace {

void say(std::string* why, const char* text) {
  if (why) *why = text;
}

}  // namespace

// Builds a custom AVIO over bytes, opens the container, and opens at most one video and one audio
// decoder. On any false return, ~Impl frees whatever was already built.
bool MediaFile::Impl::open(int decode_threads, std::string* why) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
  // The comma expression stores the reason and then yields false.
  if (!buffer) return say(why, "out of memory"), false;
  io = avio_alloc_context(buffer, kReadBufferBytes, 0, &bytes, ByteSource::read, nullptr, ByteSource::seek);
  if (!io) {
    // Until the AVIO context exists, nothing else owns the buffer, so it is freed here. From then
    // on it goes with io in ~Impl.
    av_free(buffer);
    return say(why, "out of memory"), false;
  }
  format = avformat_alloc_context();
  if (!format) return say(why, "out of memory"), false;
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The nested-open hook, together with the empty protocol whitelist below, keeps the demuxer
  // reading from pb alone.
  format->io_open = refuse_nested_open;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  // The URL is empty because every byte comes from pb.
  const int opened = avformat_open_input(&format, "", nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    // A failed avformat_open_input frees a context the caller supplied; clearing the pointer keeps
    // ~Impl from closing it again.
    format = nullptr;  // freed by the failed open
    return say(why, "not a container the demuxer knows"), false;
  }
  if (avformat_find_stream_info(format, nullptr) < 0) return say(why, "the streams cannot be read"), false;
  // A container with no start time counts from 0.
  origin = format->start_time == AV_NOPTS_VALUE ? 0 : format->start_time;
  // The return values are not used; what decides below is whether each context was left set. A
  // file with only video or only audio is accepted.
  open_decoder(video, AVMEDIA_TYPE_VIDEO, decode_threads);
  open_decoder(audio, AVMEDIA_TYPE_AUDIO, decode_threads);
  if (!video.context && !audio.context) return say(why, "no video or audio stream that can be decoded"), false;
  packet = av_packet_alloc();
  picture = av_frame_alloc();
  sound_frame = av_frame_alloc();
  if (!packet || !picture || !sound_frame) return say(why, "out of memory"), false;
  return true;
}

// av_find_best_stream picks the stream and also gives its decoder. A stream whose header fails the
// checks below gets no decoder at all.
bool MediaFile::Impl::open_decoder(Decoder& decoder, AVMediaType type, int decode_threads) {
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(format, type, -1, -1, &codec, 0);
  if (index < 0 || !codec) return false;
  const AVStream& stream = *format->streams[index];
  const AVCodecParameters& p = *stream.codecpar;
  if (type == AVMEDIA_TYPE_VIDEO) {
    // A cover picture is not a video; over-large or sizeless pictures are refused.
    if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
    // Checked here against the header and again in take_picture on every decoded picture, since a
    // stream's size can change.
    if (p.width <= 0 || p.height <= 0 || p.width > kLargestPictureSide || p.height > kLargestPictureSide) return false;
  } else {
    // A zero rate or channel count gives the resampler nothing to be built from; more than
    // kMostChannels (64) is refused.
    if (p.sample_rate <= 0 || p.ch_layout.nb_channels <= 0 || p.ch_layout.nb_channels > kMostChannels) return false;
  }
  decoder.context = avcodec_alloc_context3(codec);
  if (!decoder.context || avcodec_parameters_to_context(decoder.context, &p) < 0) return false;
  // With pkt_timebase set, best_effort_timestamp comes out in stream.time_base, the base that
  // to_microseconds and take_picture rescale from.
  decoder.context->pkt_timebase = stream.time_base;
  if (type == AVMEDIA_TYPE_VIDEO) {
    // A thread_count of 0 lets libavcodec choose the number of threads.
    decoder.context->thread_count = decode_threads;
    // 8192 × 8192 = 67,108,864 pixels, the decoder's own limit on what it allocates.
    decoder.context->max_pixels = static_cast<std::int64_t>(kLargestPictureSide) * kLargestPictureSide;
  }
  if (avcodec_open2(decoder.context, codec, nullptr) < 0) {
    avcodec_free_context(&decoder.context);
    return false;
  }
  decoder.stream = index;
  return true;
}

// Rescales to AV_TIME_BASE (microseconds), the same units as origin. For a time_base of 1/90000, a
// timestamp of 180000 is 2,000,000 µs; with an origin of 1,000,000 that gives 1,000,000.
std::int64_t MediaFile::Impl::to_microseconds(std::int64_t timestamp, const AVStream& stream) const {
  const std::int64_t us = av_rescale_q(timestamp, stream.time_base, AV_TIME_BASE_Q);
  // A rescale that overflowed says INT64_MIN; such a time is taken as the start.
  if (us == INT64_MIN) return 0;
  return us - origin;
}

// The decoded picture's time, from its timestamp or its predecessor's.
bool MediaFile::Impl::take_picture() {
  // EAGAIN returns false and leaves finished clear, so decode feeds more packets. AVERROR_EOF
  // marks the decoder finished for good until rewind.
  const int got = avcodec_receive_frame(video.context, picture);
  if (got == AVERROR_EOF) video.finished = true;
  if (got < 0) return false;
  if (picture->width <= 0 || picture->height <= 0 || picture->width > kLargestPictureSide ||
      picture->height > kLargestPictureSide) {
    // The oversized frame is released and skipped, and decode goes on to the next step.
    av_frame_unref(picture);
    return false;
  }
  const AVStream& stream = *format->streams[video.stream];
  std::int64_t duration = 0;
  // The duration comes from the packet's duration if there is one, else from the average frame
  // rate, else from r_frame_rate. For example, 30000/1001 fps gives av_rescale(1,000,000, 1001,
  // 30000) = 33,367 µs.
  if (picture->pkt_duration > 0) duration = av_rescale_q(picture->pkt_duration, stream.time_base, AV_TIME_BASE_Q);
  if (duration <= 0) {
    const AVRational rate = stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    if (rate.num > 0 && rate.den > 0) duration = av_rescale(AV_TIME_BASE, rate.den, rate.num);
  }
  // Durations over 10 s are treated as damaged and replaced with the default.
  if (duration <= 0 || duration > 10 * AV_TIME_BASE) duration = kDefaultFrameDuration;
  const std::int64_t stamp = picture->best_effort_timestamp;
  // picture_duration still holds the previous picture's duration here. With a picture at 0 lasting
  // 40,000 µs, the next one without a timestamp is placed at 40,000. The first picture without one
  // is placed at 0.
  picture_time = stamp != AV_NOPTS_VALUE ? to_microseconds(stamp, stream)
                 : have_picture_time ? picture_time + picture_duration
                                     : 0;
  picture_duration = duration;
  have_picture_time = true;
  return true;
}

// A frame whose layout is unspecified or invalid gets the default layout for its channel count.
// When the copy matches the current resampler's input, the copy is released and the resampler
// kept.
bool MediaFile::Impl::ensure_resampler(const AVFrame& frame) {
  AVChannelLayout layout{};
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame.ch_layout) == 0)
    av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
  else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
    return false;
  if (resampler && resampler_format == frame.format && resampler_rate == frame.sample_rate &&
      av_channel_layout_compare(&layout, &resampler_layout) == 0) {
    av_channel_layout_uninit(&layout);
    return true;
  }
  swr_free(&resampler);
  av_channel_layout_uninit(&resampler_layout);
  // resampler_layout takes over the buffers of layout, so layout is not uninitialised afterwards.
  resampler_layout = layout;
  resampler_format = frame.format;
  resampler_rate = frame.sample_rate;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The output is packed stereo float at kSoundRate, the interleaved form SoundQueue takes. If
  // this fails, resampler is left null, and the next frame tries to build it again.
  if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kSoundRate, &resampler_layout,
                          static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) < 0 ||
      swr_init(resampler) < 0) {
    swr_free(&resampler);
    return false;
  }
  return true;
}

namespace {

// Appends up to `most` converted frames; how many came.
std::size_t convert_into(SwrContext* resampler, std::vector<float>& sound, int most, const std::uint8_t** in, int in_frames) {
  // Grows the vector by room for most stereo frames (two floats each), lets swr_convert write
  // there, then trims it to what was made, counting a negative result as 0. With most 1024 and
  // made 1000, the vector ends 2000 floats longer.
  if (most <= 0) return 0;
  const std::size_t at = sound.size();
  sound.resize(at + 2 * static_cast<std::size_t>(most));
  auto* out = reinterpret_cast<std::uint8_t*>(sound.data() + at);
  const int made = swr_convert(resampler, &out, most, in, in_frames);
  sound.resize(at + 2 * static_cast<std::size_t>(std::max(made, 0)));
  return static_cast<std::size_t>(std::max(made, 0));
}

}  // namespace

bool MediaFile::Impl::take_sound(std::vector<float>& sound) {
  const int got = avcodec_receive_frame(audio.context, sound_frame);
  if (got == AVERROR_EOF) audio.finished = true;
  if (got < 0) return false;
  const std::size_t before = sound.size();
  const AVStream& stream = *format->streams[audio.stream];
  // A frame failing these checks, or whose resampler cannot be built, is dropped and adds no
  // sound; decode then goes on.
  if (sound_frame->sample_rate > 0 && sound_frame->nb_samples > 0 && sound_frame->ch_layout.nb_channels > 0 &&
      sound_frame->ch_layout.nb_channels <= kMostChannels && ensure_resampler(*sound_frame)) {
    const std::int64_t stamp = sound_frame->best_effort_timestamp;
    const std::int64_t time = stamp != AV_NOPTS_VALUE ? to_microseconds(stamp, stream) : next_sound_time;
    // swr_get_delay in AV_TIME_BASE units is the resampler's buffered input. Subtracting it gives
    // the time of the first frame this call emits. For a frame at 1,000,000 with 500 µs buffered,
    // that is 999,500.
    sound_time = time - swr_get_delay(resampler, AV_TIME_BASE);
    // 1024 samples at 48,000 Hz advance it by 21,333 µs.
    next_sound_time = time + av_rescale(sound_frame->nb_samples, AV_TIME_BASE, sound_frame->sample_rate);
    convert_into(resampler, sound, swr_get_out_samples(resampler, sound_frame->nb_samples),
                 const_cast<const std::uint8_t**>(sound_frame->extended_data), sound_frame->nb_samples);
  }
  av_frame_unref(sound_frame);
  // False when every sample stayed buffered inside the resampler, so decode keeps going.
  return sound.size() > before;
}

// The resampler's last frames once the sound has ended.
std::size_t MediaFile::Impl::drain_resampler(std::vector<float>& sound) {
  // Runs once per pass through the file (rewind clears the flag); null input makes swr_convert
  // flush what it holds.
  if (!resampler || resampler_drained) return 0;
  resampler_drained = true;
  return convert_into(resampler, sound, swr_get_out_samples(resampler, 0), nullptr, 0);
}

// Reads one packet and hands it to its decoder; at the end of the bytes, the end to both.
bool MediaFile::Impl::feed_packet() {
  // Returns false only after the demuxer has ended with nothing pending. The failed read that ends
  // it sends each open decoder its null packet once and returns true, so decode collects the
  // flushed frames.
  if (!packet_pending) {
    if (demux_ended) return false;
    // Any read failure is taken as the end of the bytes, so a cut file ends here.
    if (av_read_frame(format, packet) < 0) {
      demux_ended = true;
      for (Decoder* d : {&video, &audio})
        if (d->context && !d->flushed) {
          avcodec_send_packet(d->context, nullptr);
          d->flushed = true;
        }
      return true;
    }
    packet_pending = true;
  }
  // Packets of other streams (subtitles, data, streams that were not chosen) are dropped.
  Decoder* decoder = packet->stream_index == video.stream ? &video : packet->stream_index == audio.stream ? &audio : nullptr;
  // Any send result other than EAGAIN drops the packet, including the error a damaged packet
  // gives.
  if (decoder && decoder->context) {
    // A full decoder takes the packet after its pictures have been taken.
    if (avcodec_send_packet(decoder->context, packet) == AVERROR(EAGAIN)) return true;
  }
  // The packet is released and reused by the next av_read_frame.
  av_packet_unref(packet);
  packet_pending = false;
  return true;
}

// The constructor is private, so MediaFile is only made through open or open_memory.
MediaFile::MediaFile() : impl_(std::make_unique<Impl>()) { silence_ffmpeg_log(); }
MediaFile::~MediaFile() = default;

std::unique_ptr<MediaFile> MediaFile::open(const std::string& host_path, int decode_threads, std::string* why) {
  std::unique_ptr<MediaFile> file(new MediaFile());
  file->impl_->bytes.file = std::fopen(host_path.c_str(), "rb");
  // A path that cannot be opened fails before any FFmpeg state is built.
  if (!file->impl_->bytes.file) return say(why, "the file cannot be opened"), nullptr;
  // open has already set why; the unique_ptr going away frees whatever part was built.
  if (!file->impl_->open(decode_threads, why)) return nullptr;
  return file;
}

std::unique_ptr<MediaFile> MediaFile::open_memory(std::vector<std::uint8_t> image, int decode_threads, std::string* why) {
  std::unique_ptr<MediaFile> file(new MediaFile());
  file->impl_->bytes.image = std::move(image);
  if (!file->impl_->open(decode_threads, why)) return nullptr;
  return file;
}

bool MediaFile::has_video() const { return impl_->video.context != nullptr; }
bool MediaFile::has_audio() const { return impl_->audio.context != nullptr; }
int MediaFile::width() const { return impl_->video.context ? impl_->video.context->width : 0; }
int MediaFile::height() const { return impl_->video.context ? impl_->video.context->height : 0; }
// The frame is only valid until the next decode, which receives into the same AVFrame.
AVFrame* MediaFile::picture() const { return impl_->picture; }
std::int64_t MediaFile::picture_time() const { return impl_->picture_time; }
std::int64_t MediaFile::picture_duration() const { return impl_->picture_duration; }
std::int64_t MediaFile::sound_time() const { return impl_->sound_time; }

// Each pass first tries to take a picture, then sound, and only then feeds a packet. A decoder
// refusing a packet with EAGAIN therefore gets emptied before the packet is offered again.
MediaFile::Piece MediaFile::decode(std::vector<float>& sound) {
  Impl& m = *impl_;
  for (;;) {
    if (m.video.context && !m.video.finished && m.take_picture()) return Piece::picture;
    if (m.audio.context && !m.audio.finished && m.take_sound(sound)) return Piece::sound;
    const bool video_done = !m.video.context || m.video.finished;
    const bool audio_done = !m.audio.context || m.audio.finished;
    if (video_done && audio_done) {
      // Once both decoders are done, the resampler's remaining frames come out as one last sound
      // piece, then the end.
      if (m.drain_resampler(sound) > 0) return Piece::sound;
      return Piece::end;
    }
    // Both decoders were told the end and still owe nothing: a decoder that never says
    // AVERROR_EOF must not keep us here.
    if (!m.feed_packet()) {
      if (m.drain_resampler(sound) > 0) return Piece::sound;
      return Piece::end;
    }
  }
}

// With stream index -1, av_seek_frame takes AV_TIME_BASE units, the units origin is in. The
// fallback accepts any position at or before origin.
bool MediaFile::rewind() {
  Impl& m = *impl_;
  if (av_seek_frame(m.format, -1, m.origin, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(m.format, -1, INT64_MIN, m.origin, m.origin, 0) < 0)
    return false;
  // The flushed and finished flags are cleared so the null packet can be sent again at the next
  // end.
  for (Decoder* d : {&m.video, &m.audio}) {
    if (d->context) avcodec_flush_buffers(d->context);
    d->flushed = d->finished = false;
  }
  // A packet read before the seek belongs to the old position and is dropped.
  if (m.packet_pending) av_packet_unref(m.packet);
  m.packet_pending = m.demux_ended = false;
  m.have_picture_time = false;
  m.picture_time = m.sound_time = m.next_sound_time = 0;
  // The resampler is freed rather than drained, so samples buffered from the old position are
  // lost. Because resampler is now null, the next sound frame builds a fresh one.
  swr_free(&m.resampler);
  m.resampler_drained = false;
  return true;
}

}  // namespace vorane::media
