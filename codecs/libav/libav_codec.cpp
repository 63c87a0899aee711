#include "codecs/libav/libav_codec.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>

namespace kelto::libav {

void SilenceLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool DecodeOne(AVCodecContext* context, AVPacket* packet, AVFrame* frame, ConstBytes bytes) {
  if (bytes.empty() || bytes.size() > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return false;
  // The packet's buffer is kept from frame to frame while the library holds no reference to it
  // and it is large enough, so that a frame costs no allocation.
  const size_t padded = bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE;
  if (packet->buf && av_buffer_is_writable(packet->buf) && packet->buf->size >= padded) {
    packet->data = packet->buf->data;
    packet->size = static_cast<int>(bytes.size());
    std::memset(packet->data + bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
  } else {
    av_packet_unref(packet);
    if (av_new_packet(packet, static_cast<int>(bytes.size())) < 0) return false;
  }
  std::memcpy(packet->data, bytes.data(), bytes.size());
  av_frame_unref(frame);
  if (avcodec_send_packet(context, packet) < 0) return false;
  // The audio decoders here give one frame for each packet, or none.
  if (avcodec_receive_frame(context, frame) < 0) return false;
  return frame->nb_samples > 0;
}

}  // namespace kelto::libav
