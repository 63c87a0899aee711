// One libavcodec decoder or encoder, opened once and fed one frame at a time. Only the classes of
// this folder see libavcodec; they print nothing.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

#include "support/bytes.h"

namespace kelto::libav {

struct ContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Silences the library's log, once for the process.
void SilenceLog();

// A decoder of `id`, opened with the options `configure` sets; null when it cannot be had.
template <class Configure>
ContextPtr OpenDecoder(AVCodecID id, Configure&& configure) {
  SilenceLog();
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return nullptr;
  ContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return nullptr;
  configure(context.get());
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

inline ContextPtr OpenDecoder(AVCodecID id) {
  return OpenDecoder(id, [](AVCodecContext*) {});
}

// Decodes one whole frame into `frame`; false when the library makes nothing of it. The packet's
// bytes are copied, with the padding that the library reads past the end.
bool DecodeOne(AVCodecContext* context, AVPacket* packet, AVFrame* frame, ConstBytes bytes);

}  // namespace kelto::libav
