#pragma once
// The position loop as a test-move capture shows it, identified in register units.
//
// Every 0.5 ms tick the drive computes, from the following error e (counts),
//   u = Kp sP e + I + D + Kaff sA dv,   I += Ki sI e,   D += g (Kd sD (e - e_prev) - D)
// in the current unit the trace reports (mA); the current follows u with a lag of tau
// ticks (the current loop), and the mechanics answer it:
//   M a = i - Fc sgn(v) - Fv v       (a in counts per tick^2; at rest while |i| <= Fc)
// sP, sI, sD, sA are what one unit of each register means inside the drive; M is the current
// per acceleration (the inertia as the loop sees it), Fc and Fv the friction. None of them is
// taken from anywhere but the capture: the mechanics from the position and the current, the
// register scales from the current against the error, the lags from the closed loop's fit.
#include <optional>
#include <span>
#include <vector>

#include <QString>

#include "tuning/move_response.h"

namespace kelvara::tuning {

struct PositionModel {
  double inertia = 0;   // M: mA per count/tick^2
  double coulomb = 0;   // Fc: mA
  double viscous = 0;   // Fv: mA per count/tick
  double kpScale = 0;   // sP: mA per count per unit of Kp
  double kiScale = 0;   // sI: mA per count and tick per unit of Ki
  double kdScale = 0;   // sD: mA per count/tick per unit of Kd
  double kaffScale = 0; // sA: mA per (1/100 count/tick^2) per unit of Kaff
  bool kiKnown = false, kdKnown = false, kaffKnown = false;
  double currentLag = 1;         // tau, ticks
  double derivativeFilter = 0.5; // g, 0..1 per tick
  double ticksPerSample = 10;
  double encoderLines = 4000;

  // The Kaff that supplies the current the load's acceleration takes; empty while sA is not
  // known (no capture with Kaff above 0).
  std::optional<int> FeedForward() const;
  QString Describe() const;
};

struct PositionIdentification {
  std::optional<PositionModel> model;
  double fitErrorPct = 0;  // RMS of the closed loop's p_err fit over the peak |p_err|
  QString problem;
};

// From one capture, or from several of the same drive at different gains: the register
// scales are then told apart by how the current answered each set of gains (a single move
// cannot tell the proportional gain's share of the current from the feed-forward's when both
// follow the acceleration).
PositionIdentification IdentifyPositionLoop(const MoveCapture& capture);
PositionIdentification IdentifyPositionLoop(std::span<const MoveCapture> captures);

// The current the controller asks for at each sample, by the model: where it stays well
// above what the trace shows, the drive's current limit cut it off.
std::vector<double> CommandedCurrent(const PositionModel& m, const MoveCapture& capture);

// The axis at rest before a test move: its following error, the current and the integral
// term's value.
struct AxisState {
  double error = 0;     // counts
  double current = 0;   // mA
  double integral = 0;  // mA
  // Where inside the count the encoder reads the axis stands, 0..1: no capture shows it.
  double fraction = 0.5;
};

// Where the capture's own move started, from its samples before the reference moves: the
// error, the current (their mean, against the noise) and the integral that held it.
AxisState StartOfCapture(const PositionModel& m, const MoveCapture& capture);

// Where the axis comes to rest after the return leg of the capture's move cycle, which the
// capture does not show: the next test move starts from there. Friction holds the axis a
// few counts off after each leg, and the next move's first samples carry that offset.
AxisState RestAfterReturn(const PositionModel& m, const MoveCapture& capture);

// The model's response to the capture's move at other gains: p_err and i_bak at the
// capture's samples, from `start` (by default from where the capture started).
struct MovePrediction {
  PositionGains gains;
  std::vector<double> error, current;
  MoveFigures figures;
};
MovePrediction PredictMove(const PositionModel& m, const PositionGains& g, const MoveCapture& capture,
                           double band, const TickReference* reference = nullptr, const AxisState* start = nullptr);

}  // namespace kelvara::tuning
