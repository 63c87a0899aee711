// What the decoder filter's pins accept and offer, as a graph sees them.
#include <gtest/gtest.h>

#include "DirectShow/KeltoHDAudioDecoder/input_media_types.h"
#include "DirectShow/KeltoHDAudioDecoder/module_classes.h"
#include "platform/media_subtypes.h"
#include "platform/media_type.h"
#include "tests/graph/graph_harness.h"

namespace kelto {
namespace {

// Gives each test a new decoder filter with one free input and one free output pin, outside any
// graph.
class FilterPinsTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_EQ(Module().Create(CLSID_KeltoAudioDecoder, IID_IBaseFilter, &filter_), S_OK);
    input_ = FreePin(filter_.Get(), PINDIR_INPUT);
    output_ = FreePin(filter_.Get(), PINDIR_OUTPUT);
    ASSERT_TRUE(input_ && output_);
  }
  // Drops the pins, then the filter, before the base teardown, so the fixture holds no reference
  // to the module's objects by then.
  void TearDown() override {
    input_.Reset();
    output_.Reset();
    filter_.Reset();
    GraphTest::TearDown();
  }

  ComPtr<IBaseFilter> filter_;
  ComPtr<IPin> input_, output_;
};

// Sets the two GUIDs alone and attaches no format block, so the types built here differ only in
// major type and subtype.
CMediaType Type(const GUID& major, const GUID& sub) {
  CMediaType type;
  type.majortype = major;
  type.subtype = sub;
  return type;
}

TEST_F(FilterPinsTest, InputAcceptsTheDiscTypesAndNoOther) {
  for (const InputTypeEntry& entry : InputMediaTypes()) {
    const CMediaType type = Type(*entry.majortype, *entry.subtype);
    EXPECT_EQ(input_->QueryAccept(&type), S_OK);
  }
  CMediaType short_ac3 = Type(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3);
  short_ac3.formattype = FORMAT_WaveFormatEx;
  // Sixteen bytes are two short of the 18-byte WAVEFORMATEX that the format type announces, so
  // this type tests the block's length.
  const uint8_t block[16] = {};
  short_ac3.SetFormat(block, sizeof block);
  // The first three cover a subtype and two pairings to be refused: PCM, AC-3 under video, and AAC
  // under PES.
  for (const CMediaType& refused :
       {Type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), Type(MEDIATYPE_Video, MEDIASUBTYPE_DOLBY_AC3),
        Type(MEDIATYPE_MPEG2_PES, kSubtypeAac), short_ac3}) {
    // Refusal must be S_FALSE exactly; an error code would fail the test.
    EXPECT_EQ(input_->QueryAccept(&refused), S_FALSE);
  }
}

TEST_F(FilterPinsTest, FilterFaces) {
  ComPtr<ISpecifyPropertyPages> pages =
      filter_.As<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
  ASSERT_TRUE(pages);
  CAUUID list{};
  ASSERT_EQ(pages->GetPages(&list), S_OK);
  // Must hold before the first element is read.
  ASSERT_EQ(list.cElems, 1u);
  EXPECT_EQ(list.pElems[0], CLSID_KeltoAudioPropertyPage);
  // GetPages hands the array to its caller, who frees it with the COM allocator.
  CoTaskMemFree(list.pElems);

  CLSID clsid{};
  EXPECT_EQ(filter_->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_KeltoAudioDecoder);
  // The class ID must be the same through this interface as through IBaseFilter.
  ComPtr<IPersistStream> persist = filter_.As<IPersistStream>(IID_IPersistStream);
  ASSERT_TRUE(persist);
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_KeltoAudioDecoder);

  // Unconnected, the filter cannot cue whatever its state.
  FILTER_STATE state{};
  // The zero timeout asks for the state without waiting. The state is still filled in beside the
  // special success code.
  EXPECT_EQ(filter_->GetState(0, &state), VFW_S_CANT_CUE);
  EXPECT_EQ(state, State_Stopped);
  // S_OK rather than S_FALSE means the pause is complete at once, with no sample to wait for.
  EXPECT_EQ(filter_->Pause(), S_OK);
  EXPECT_EQ(filter_->GetState(0, &state), VFW_S_CANT_CUE);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(filter_->Stop(), S_OK);
}

}  // namespace
}  // namespace kelto
