#pragma once
// The remote image's decoder: the frame decoder over the packets' slices,
// reporting the tiles each slice changed.

#include "imaging/decoder/frame_decoder.h"
#include "imaging/remote/remote_image_parts.h"

namespace imaging {

class frame_slice_decoder_t final : public i_slice_decoder_t {
 public:
  bool decode_slice(image_packet_t& packet, image_t& plane1, image_t& plane0) override;
  bool end_frame() override { return decoder_.end_frame(); }
  void resize(std::int32_t width, std::int32_t height) override;
  void reset_decoder() override { decoder_.reset_decoder(); }
  void redraw(image_t& plane) override { decoder_.redraw(plane); }
  void set_night_mode(bool on) override { decoder_.set_night_mode(on); }
  frame_decoder_t& decoder() { return decoder_; }

 private:
  frame_decoder_t decoder_;
};

}  // namespace imaging
