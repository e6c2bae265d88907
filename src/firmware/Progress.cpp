// The progress tick of the file being sent and the flashing countdowns.
#include "FirmwareStages.h"
#include "TCGauge.h"
#include "Unit1.h"

#include <cstdint>

namespace
{
// The counter goes on past the maximum; the gauge holds full.
void countdownTick(TForm1& form, const FirmwareStage& stage)
{
    ++form.m_stageTicks;
    form.CGauge2->SetMaxValue(stage.maximum);
    form.CGauge2->SetProgress(form.m_stageTicks);
}
} // namespace

void TForm1::Timer1Timer(QObject*)
{
    // The served stream itself may already be gone (its transfer frees it before
    // the completion arrives here); its shared position outlives it.
    if (m_servedSize == 0)
        return;
    const std::int64_t position = m_servedPosition->load(std::memory_order_acquire);
    CGauge1->SetProgress(static_cast<int>(position * 100 / m_servedSize));
}

void TForm1::ImageTimerTimer(QObject*)
{
    countdownTick(*this, firmwareStages[0]);
}
void TForm1::romfsTimerTimer(QObject*)
{
    countdownTick(*this, firmwareStages[1]);
}
void TForm1::burninTimerTimer(QObject*)
{
    countdownTick(*this, firmwareStages[2]);
}
void TForm1::armbootTimerTimer(QObject*)
{
    countdownTick(*this, firmwareStages[3]);
}
void TForm1::tableTimerTimer(QObject*)
{
    countdownTick(*this, firmwareStages[4]);
}
