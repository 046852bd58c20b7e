#pragma once

// Nonlinear laws of the valves, the pentodes' control-grid diode and the
// rectifier. Every law is a pure function that returns its currents together
// with their exact derivatives, because the Newton iteration converges only as
// well as these slopes are right.
//
// The bodies are in DeviceLawBodies.h (tovek::laws, the same names), which the
// generated circuit assembly inlines; DeviceLaws.cpp makes these out-of-line
// functions of them.

namespace tovek
{

struct ValueSlope
{
    double value = 0.0;
    double slope = 0.0; // d value / d (the law's input voltage)
};

// currents[i] flows from the network into terminal i and leaves through the
// device's reference terminal (the cathode). derivatives[i][j] is
// d currents[i] / d (V(terminal j) - V(reference)).
// Triode terminals: 0 plate, 1 grid. Pentode: 0 plate, 1 control grid, 2 screen.
struct DeviceStamp
{
    double currents[3] = {};
    double derivatives[3][3] = {};
};

struct PentodeParameters
{
    double mu = 9.551581859488321;
    double kg1 = 469.3006821305789;
    double kg2 = 7363.675037182405;
    double plateSlope = 0.0005669237537461825;
    double kneeAlpha = 0.03918853169194486;
    double screenKnee = 13.136447170854098;
    double ex = 1.35;
    double kp = 48.0;
    double screenSmoothing = 0.0;
};

struct DiodeParameters
{
    double saturationCurrent;
    double emissionCoefficient;
    double temperature;
    double seriesResistance;
};

// The one control-grid diode both pentodes use.
constexpr DiodeParameters pentodeGridDiode { 1e-9, 1.0, 300.15, 1001.0 };

// Series resistance of each rectifier diode in the mains supply.
constexpr double rectifierSeriesResistance = 99.56232556926368;

ValueSlope softPowerLaw (double v, double k, double c, double x, bool plateTable);
ValueSlope smoothStep (double v, double b);
ValueSlope softClampZero (double x);

DeviceStamp triodeCurrents (double vpk, double vgk);
DeviceStamp pentodeCurrents (double vpk, double vg1k, double vg2k, const PentodeParameters& parameters);
ValueSlope gridDiodeCurrent (double v, const DiodeParameters& diode);
ValueSlope rectifierCurrent (double v, double r);

} // namespace tovek
