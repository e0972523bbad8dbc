#pragma once

// The run control's mode table: which of the five buttons each mode lets the pupil press.
namespace RunModes
{
enum class Mode { Idle, Manual, Automatic };

struct Enabled {
    bool start, next, stop, autoRun, pause;
};

// clang-format off
//                                        Start  Next   Stop   Auto   Pause
inline constexpr Enabled Idle            {true,  false, false, true,  false};
inline constexpr Enabled Manual          {false, true,  true,  false, true };
inline constexpr Enabled Automatic       {false, false, true,  false, true };
// clang-format on

inline constexpr const Enabled &Of(Mode mode)
{
    return mode == Mode::Idle ? Idle : mode == Mode::Manual ? Manual : Automatic;
}
} // namespace RunModes
