/*
 * Lists where each speaker goes when the output lacks it, and works out which output speakers a
 * remix ends up feeding. The table is data for ForEachRemixRoute, which reads it from the top and
 * takes the first pair that fits, so moving a row changes the mix. RemixReach runs that same walk
 * with a callback that only collects speakers, so its answer follows the table without rules of
 * its own.
 */
#include "postproc/mixer/remix_pair_table.h"

#include "support/channel_mask.h"

namespace kelto {
namespace {

// Masks that the rows join with |. A row needs every speaker it names: {FC, FL | FR} is passed
// over when the output has FL but not FR.
constexpr uint32_t FL = kSpeakerFrontLeft;
constexpr uint32_t FR = kSpeakerFrontRight;
constexpr uint32_t FC = kSpeakerFrontCentre;
constexpr uint32_t BL = kSpeakerBackLeft;
constexpr uint32_t BR = kSpeakerBackRight;
constexpr uint32_t FLC = kSpeakerFrontLeftOfCentre;
constexpr uint32_t FRC = kSpeakerFrontRightOfCentre;
constexpr uint32_t BC = kSpeakerBackCentre;
// Surrounds may be sent to their twin before the table is read; their rows count only when the
// output lacks the twin or the input already has it.
constexpr uint32_t SL = kSpeakerSideLeft;
constexpr uint32_t SR = kSpeakerSideRight;
constexpr uint32_t TC = kSpeakerTopCentre;
constexpr uint32_t TFL = kSpeakerTopFrontLeft;
constexpr uint32_t TFC = kSpeakerTopFrontCentre;
constexpr uint32_t TFR = kSpeakerTopFrontRight;
constexpr uint32_t TBL = kSpeakerTopBackLeft;
constexpr uint32_t TBC = kSpeakerTopBackCentre;
constexpr uint32_t TBR = kSpeakerTopBackRight;

}  // namespace

// A speaker goes to its nearest neighbours first: a centre to the pair around it, a side to the
// front and back of its side, a height speaker down to the layer below it.
const std::array<RemixPair, kDefaultRemixPairCount + 1> kDefaultRemixPairs = {{
    {FC, FLC | FRC}, {FC, FL | FR},
    {FC, SL | SR},   {FC, TFC},
    {FC, TFL | TFR}, {FC, TC},
    {FC, BC},        {FC, BL | BR},
    {FC, TBC},

    {FL, FLC},       {FL, SL},
    {FL, FC},        {FL, BL},
    {FL, TFL},       {FL, TFC},
    {FL, BC},        {FL, TBL},
    {FL, TBC},

    {FR, FRC},       {FR, SR},
    {FR, FC},        {FR, BR},
    {FR, TFR},       {FR, TFC},
    {FR, BC},        {FR, TBR},
    {FR, TBC},

    {BL, SL},        {BL, BC},
    {BL, FL},        {BL, TBL},
    {BL, TBC},       {BL, FLC},
    {BL, FC},        {BL, TFL},
    {BL, TFC},

    {BR, SR},        {BR, BC},
    {BR, FR},        {BR, TBR},
    {BR, TBC},       {BR, FRC},
    {BR, FC},        {BR, TFR},
    {BR, TFC},

    {FLC, FL | FC},  {FLC, FL},
    {FLC, FC | SL},  {FLC, SL},
    {FLC, FC},       {FLC, BL | BC},
    {FLC, TFL},      {FLC, TFC},
    {FLC, BC},       {FLC, TBL},
    {FLC, TBC},

    {FRC, FR | FC},  {FRC, FR},
    {FRC, FC | SR},  {FRC, SR},
    {FRC, FC},       {FRC, BR | BC},
    {FRC, TFR},      {FRC, TFC},
    {FRC, BC},       {FRC, TBR},
    {FRC, TBC},

    {BC, BL | BR},   {BC, SL | SR},
    {BC, TBC},       {BC, TBL | TBR},
    {BC, TC},        {BC, FC},
    {BC, FLC | FRC}, {BC, FL | FR},
    {BC, TFC},

    {SL, FL | BL},   {SL, FL},
    {SL, BL},        {SL, FLC},
    {SL, FC},        {SL, TFL},
    {SL, TFC},       {SL, BC},
    {SL, TBL},       {SL, TBC},

    {SR, FR | BR},   {SR, FR},
    {SR, BR},        {SR, FRC},
    {SR, FC},        {SR, TFR},
    {SR, TFC},       {SR, BC},
    {SR, TBR},       {SR, TBC},

    {TC, TFC | TBC}, {TC, TFL | TFR | TBL | TBR},
    {TC, SL | SR},   {TC, FC | BC},
    {TC, FC},        {TC, BC},
    {TC, FLC | FRC}, {TC, FL | FR},
    {TC, BL | BR},

    {TFL, FL},       {TFL, FC},
    {TFR, FR},       {TFR, FC},
    {TFC, FC},       {TFC, FL | FR},
    {TBL, FL},       {TBL, FC},
    {TBR, FR},       {TBR, FC},
    {TBC, FC},       {TBC, FL | FR},

    {0, 0},
}};

// With FC in and FL, FR, BL, BR out, {FC, FLC | FRC} fails, {FC, FL | FR} fits, and the result is
// FL | FR. Either mask being 0 gives 0.
uint32_t RemixReach(uint32_t input_mask, uint32_t output_mask) {
  uint32_t reach = 0;
  // Several inputs may share an output speaker; OR counts it once.
  ForEachRemixRoute(input_mask, output_mask, kDefaultRemixPairs,
                    [&](uint32_t, uint32_t output_speaker) { reach |= output_speaker; });
  return reach;
}

}  // namespace kelto
