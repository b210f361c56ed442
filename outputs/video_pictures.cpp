// The picture workers: each takes the next frame of the ring, turns its palette indices into
// the encoder's picture (palette, sharp scaling, colour conversion) and, with an intra-only
// encoder, encodes it too.
#include "outputs/video_pictures.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "outputs/sharp_scaler.h"
#include "outputs/video_recorder.h"

namespace platform::video {

// The largest 4:3 rectangle, centred in the frame: 1920x1080 gives 1440x1080 with 240 pixels to
// its left. Margins are rounded down to even, so the picture starts on a whole 2x2 chroma block:
// 1366x768 gets 170, not 171.
FrameRect PictureIn(int width, int height) {
  int w = width, h = height;
  if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
    w = (height * 4 / 3 + 1) / 2 * 2;
  } else {
    h = (width * 3 / 4 + 1) / 2 * 2;
  }
  // Rounding up to even can overshoot: a 4x3 frame gives a height of 4, cut back to 3.
  w = std::min(w, width);
  h = std::min(h, height);
  return {(width - w) / 4 * 2, (height - h) / 4 * 2, w, h};
}

void RgbToYuv420(const std::uint32_t* rgb, int width, int height, AVFrame& out) {
  // In 1/65,536: 219/255 of Kr, Kg, Kb; 224/255 of the blue and red differences.
  constexpr int YR = 11966, YG = 40254, YB = 4064;
  // The three factors of each difference add up to zero, so every grey comes out as exactly 128.
  constexpr int UR = -6596, UG = -22189, UB = 28785;
  constexpr int VR = 28785, VG = -26145, VB = -2640;
  const auto luma = [](std::uint32_t p) {
    const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    // Black gives 16 and white 235.
    return static_cast<std::uint8_t>(16 + ((YR * r + YG * g + YB * b + (1 << 15)) >> 16));
  };
  const auto chroma = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                         std::uint8_t& u, std::uint8_t& v) {
    const auto sum = [&](int shift) {
      return static_cast<int>(((a >> shift) & 255) + ((b >> shift) & 255) + ((c >> shift) & 255) +
                              ((d >> shift) & 255));
    };
    const int r = sum(16), g = sum(8), bl = sum(0);
    // The four pixels are summed, not averaged, so the shift is 18 rather than 16, and 1 << 17
    // rounds to nearest.
    u = static_cast<std::uint8_t>(128 + ((UR * r + UG * g + UB * bl + (1 << 17)) >> 18));
    v = static_cast<std::uint8_t>(128 + ((VR * r + VG * g + VB * bl + (1 << 17)) >> 18));
  };
  const auto row = [&](int y) {
    // With an odd height the last row also stands in for the missing one below it.
    return rgb + static_cast<std::ptrdiff_t>(std::min(y, height - 1)) * width;
  };
  const auto plane = [&](int index, int y) {
    return out.data[index] + static_cast<std::ptrdiff_t>(y) * out.linesize[index];
  };
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; y += 2) {
    const std::uint32_t* top = row(y);
    const std::uint32_t* bottom = row(y + 1);
    const bool pair = y + 1 < height;
    // A pair of rows equal to the pair above has the same output, so that is copied. Chroma rows
    // are rounded up: 3 samples for a width of 5.
    if (y >= 2 && pair && std::memcmp(top, row(y - 2), rowBytes) == 0 &&
        std::memcmp(bottom, row(y - 1), rowBytes) == 0) {
      std::memcpy(plane(0, y), plane(0, y - 2), static_cast<std::size_t>(width));
      std::memcpy(plane(0, y + 1), plane(0, y - 1), static_cast<std::size_t>(width));
      std::memcpy(plane(1, y / 2), plane(1, y / 2 - 1), static_cast<std::size_t>(width + 1) / 2);
      std::memcpy(plane(2, y / 2), plane(2, y / 2 - 1), static_cast<std::size_t>(width + 1) / 2);
      continue;
    }
    for (const auto& [source, target] :
         {std::pair{top, plane(0, y)}, std::pair{bottom, pair ? plane(0, y + 1) : nullptr}}) {
      if (!target) continue;
      // Differs from the first pixel by construction, so the first colour is always converted;
      // after that only a change of colour is.
      std::uint32_t last = ~source[0];
      std::uint8_t value = 0;
      for (int x = 0; x < width; ++x) {
        if (source[x] != last) value = luma(last = source[x]);
        target[x] = value;
      }
    }
    std::uint8_t* cb = plane(1, y / 2);
    std::uint8_t* cr = plane(2, y / 2);
    // The last block whose two rows were each of one colour, and those colours.
    bool plain = false;
    std::uint32_t plainTop = 0, plainBottom = 0;
    std::uint8_t u = 0, v = 0;
    for (int x = 0; x < width; x += 2) {
      const int next = std::min(x + 1, width - 1);
      const std::uint32_t a = top[x], b = top[next], c = bottom[x], d = bottom[next];
      const bool rowsPlain = a == b && c == d;
      // When each row of the block is of one colour, the result depends on a and c alone, so the
      // last u and v can be reused. A mixed block clears `plain`, and its result is not.
      if (!(rowsPlain && plain && a == plainTop && c == plainBottom)) {
        chroma(a, b, c, d, u, v);
        plain = rowsPlain;
        plainTop = a;
        plainBottom = c;
      }
      cb[x / 2] = u;
      cr[x / 2] = v;
    }
  }
}

void VideoRecorder::Convert(AVCodecContext* encoder) {
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(geometry_.Width) * geometry_.Height);
  // A scaler of this worker's own: scaling uses the scaler's working rows.
  SharpScaler scaler;
  if (!geometry_.Native) scaler.Configure(geometry_.Width, geometry_.Height, geometry_.Picture);
  std::unique_lock lock(mutex_);
  for (;;) {
    slotFilled_.wait(lock, [&] { return stopping_ || !toConvert_.empty(); });
    // Stopping ends the worker only once the queue is empty, so Encode is not left waiting for a
    // queued slot that never becomes Ready.
    if (toConvert_.empty()) return;
    Slot& slot = *toConvert_.front();
    toConvert_.pop_front();
    lock.unlock();
    AVFrame* picture = slot.Picture.get();
    // When frames are being dropped, this code skips the work below without being recorded as a
    // failure at the end.
    int result = dropping_ ? AVERROR_EXIT : 0;
    if (slot.Repeat) {
      // The encoder thread writes the packet of the frame before it again.
      lock.lock();
      slot.State = Slot::Stage::Ready;
      slotReady_.notify_all();
      continue;
    }
    // An encoder that holds frames back may still refer to this slot's last picture; the slot then
    // gets a new buffer instead of overwriting that one.
    if (result >= 0) result = av_frame_make_writable(picture);
    if (result >= 0) {
      if (geometry_.Native) {
        ExpandFrame(slot.Pixels.data(), slot.Dac.data(), rgb.data());
      } else {
        scaler.Scale(slot.Pixels.data(), slot.Dac.data(), rgb.data(), geometry_.Width);
      }
      if (format_.Yuv420) {
        RgbToYuv420(rgb.data(), geometry_.Width, geometry_.Height, *picture);
      } else {
        av_image_copy_plane(picture->data[0], picture->linesize[0],
                            reinterpret_cast<const std::uint8_t*>(rgb.data()), geometry_.Width * 4,
                            geometry_.Width * 4, geometry_.Height);
      }
    }
    // Without an encoder of its own the worker stops at the picture, and Encode sends it.
    if (result >= 0 && encoder) {
      // One frame in, its packet out: the encoder holds nothing back.
      picture->pts = static_cast<std::int64_t>(slot.Number);
      result = avcodec_send_frame(encoder, picture);
      while (result >= 0) {
        Packet packet(av_packet_alloc());
        result = packet ? avcodec_receive_packet(encoder, packet.get()) : AVERROR(ENOMEM);
        if (result >= 0) slot.Packets.push_back(std::move(packet));
      }
      // EAGAIN ends the loop in the normal case; anything but exactly one packet for the frame is
      // an error.
      if (result == AVERROR(EAGAIN)) result = slot.Packets.size() == 1 ? 0 : AVERROR_BUG;
    }
    lock.lock();
    // Recorded by hand, since Failed takes mutex_ itself and the lock is held here.
    if (result < 0 && result != AVERROR_EXIT) {
      if (failure_.empty()) {
        failure_ = "the " + format_.VideoEncoder + " encoder: " + AvError(result);
      }
      failed_ = true;
    }
    // Marked Ready even after a failure, so that Encode can move past the slot and free it.
    slot.State = Slot::Stage::Ready;
    slotReady_.notify_all();
  }
}

}  // namespace platform::video
