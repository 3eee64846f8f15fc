// One build of the whole solver: the solver base, both workloads and the
// energy measures, over the sweeps of one kernel shape. This file is compiled
// once per instruction-set build, with NEMBO_VARIANT naming the build's
// namespace and NEMBO_KERNELS the kernel header.
//
// Everything here may be compiled for AVX-512 or APX, so it must not
// instantiate any standard-library template or inline function that baseline
// code might also instantiate: the linker would keep one copy, possibly this
// one. Hence C functions only (malloc, sin, exp), compiler builtins, and the
// out-of-line MaybeError / YeeGrid / Workload members; failure texts are made
// by baseline code (variants.hpp).
#include <math.h>
#include <stdlib.h>

#include <cstdint>
#include <new>

#include "solver/grid.hpp"
#include "solver/maybe_error.hpp"
#include "solver/variants.hpp"
#include "solver/workload.hpp"

#ifndef NEMBO_VARIANT
#error "NEMBO_VARIANT must name the build's namespace"
#endif
#ifndef NEMBO_KERNELS
#error "NEMBO_KERNELS must name the kernel header"
#endif

#include NEMBO_KERNELS

namespace nembo::NEMBO_VARIANT {

namespace {

constexpr double pi = 3.141592653589793;

// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) for this thread.
void set_flush_to_zero() { __builtin_ia32_ldmxcsr(__builtin_ia32_stmxcsr() | 0x8040u); }

// A grid missing either field counts as having no storage.
bool no_storage(const YeeGrid& grid) { return grid.e.cells == nullptr || grid.h.cells == nullptr; }

// The layout is row-major with z contiguous. For edge 10, cell (1, 2, 3) sits at (1×10+2)×10+3 =
// 123.
std::uint64_t cell_index(std::uint64_t edge, std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    return (x * edge + y) * edge + z;
}

double squared_norm(const Cell& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

struct RatioEntry {
    std::uint64_t after_step;  // used when the step index is greater than this
    double expected;
    double tolerance;
};

// Rows are ordered by descending `after_step`, and `ratio_row` takes the first row below the step.
// Step 31, for example, skips 116, 100, 36 and 32, and lands on the row for 30 (1.51937 ± 0.025).
const RatioEntry ratio_table[35] = {
    {116, 1.51904, 0.01},  {100, 1.51955, 0.01},  {36, 1.51892, 0.025}, {32, 1.5195, 0.025},
    {30, 1.51937, 0.025},  {29, 1.51921, 0.025},  {28, 1.51892, 0.025}, {27, 1.5184, 0.025},
    {26, 1.51754, 0.025},  {25, 1.51619, 0.025},  {24, 1.51418, 0.05},  {23, 1.51134, 0.05},
    {22, 1.50752, 0.05},   {21, 1.50259, 0.05},   {20, 1.49648, 0.05},  {19, 1.48919, 0.05},
    {18, 1.48077, 0.05},   {17, 1.47133, 0.05},   {16, 1.46103, 0.05},  {15, 1.45889, 0.05},
    {14, 1.45044, 0.05},   {13, 1.44206, 0.05},   {12, 1.43388, 0.05},  {11, 1.42599, 0.05},
    {10, 1.41845, 0.05},   {9, 1.41128, 0.05},    {8, 1.4045, 0.05},    {7, 1.39805, 0.05},
    {6, 1.392, 0.05},      {5, 1.38645, 0.05},    {4, 1.37989, 0.05},   {3, 1.36714, 0.05},
    {2, 1.34695, 0.05},    {1, 1.33333, 0.05},    {0, 1.33333, 0.1},
};

// Holds the grid and the sweep schedule the two workloads share. `step` advances H from E and then
// E from the new H.
class SolverBase : public Workload {
public:
    explicit SolverBase(std::uint32_t index) noexcept : Workload(index) {}

    // The grid owns its storage: assigning a fresh grid releases the old
    // one's H, then E, and so does the grid's destructor.
    MaybeError allocate(const GridParams& params) override {
        grid = YeeGrid(params);
        if (no_storage(grid)) return MaybeError("field allocation failed");
        return MaybeError();
    }

    MaybeError step() override {
        // Either sweep reporting false fails the step, and the message names the thread.
        if (!sweep_h(grid.h.cells, grid.h.edge, grid.e.cells, grid.e.edge, grid.h_coef, schedule)) {
            return thread_failure("solver H step error in thread ", thread_index);
        }
        if (!sweep_e(grid.e.cells, grid.e.edge, grid.h.cells, grid.h.edge, grid.e_coef, schedule)) {
            return thread_failure("solver E step error in thread ", thread_index);
        }
        return MaybeError();
    }

    std::uint64_t updates_per_iteration() const override {
        // The edge is 0 before `allocate`; returning here avoids `edge - 2` wrapping around.
        if (grid.e.edge == 0) return 0;  // not allocated yet
        const std::uint64_t e_inner = grid.e.edge - 2;
        const std::uint64_t h_inner = grid.h.edge - 2;
        // The count is the interior cells of both fields. With edges of 194, it is 2 × 192³ =
        // 14,155,776 updates.
        return e_inner * e_inner * e_inner + h_inner * h_inner * h_inner;
    }

    // Times every schedule on a slab of this grid and keeps the fastest for
    // step(). Call it only where a sweep leaves the fields as they are (the
    // standing wave's start has no curl, the soft Gaussian's fields are still
    // zero), so the fields stay bit for bit what the workload set up.
    void calibrate_schedule() {
        if (no_storage(grid)) return;
        const std::uint64_t n = grid.e.edge;
        const std::uint64_t planes = calibration_planes(n);
        // A grid too small for a slab keeps the current schedule.
        if (planes == 0) return;
        // Times are indexed as [round × schedule_count + schedule].
        double times[calibration_max_rounds * schedule_count] = {};
        const double start = schedule_clock_seconds();
        std::uint32_t rounds = 0;
        while (rounds < calibration_max_rounds) {
            // Each round starts with another schedule, so none always runs
            // first on caches the previous round left.
            for (std::uint32_t k = 0; k < schedule_count; ++k) {
                // Round r starts with schedule r mod count, so with three schedules round 1 runs
                // 1, 2 and then 0.
                const std::uint32_t s = (rounds + k) % schedule_count;
                const Schedule candidate = schedule_table[s].schedule;
                const double t0 = schedule_clock_seconds();
                sweep_h_planes(grid.h.cells, grid.h.edge, grid.e.cells, n, grid.h_coef, candidate, 1, 1 + planes);
                sweep_e_planes(grid.e.cells, n, grid.h.cells, grid.h.edge, grid.e_coef, candidate, 2, 2 + planes);
                times[rounds * schedule_count + s] = schedule_clock_seconds() - t0;
            }
            ++rounds;
            // Calibration stops at `calibration_max_rounds`, or earlier once at least
            // `calibration_min_rounds` rounds are done and the budget is spent.
            if (rounds >= calibration_min_rounds && schedule_clock_seconds() - start > calibration_budget_s) break;
        }
        calibration = choose_schedule(times, rounds);
        calibration.spent_s = schedule_clock_seconds() - start;
        schedule = calibration.picked;
    }

    YeeGrid grid;  // edge 0 until allocate()
    Schedule schedule = Schedule::plain;
    ScheduleChoice calibration;
};

class StandingWave final : public SolverBase {
public:
    explicit StandingWave(std::uint32_t index) noexcept : SolverBase(index) {}

    ~StandingWave() override { free(node_reference); }

    MaybeError initialize() override {
        // Flush-to-zero is set for the calling thread only, before any field arithmetic.
        set_flush_to_zero();
        if (no_storage(grid)) return MaybeError("field allocation failed");

        const std::uint64_t n = grid.e.edge;
        // The wave number is ((n−2)>>5)·π: for n = 194, 192>>5 = 6, giving 6π. E's x part depends
        // only on x and its y part only on y. The outer layer of cells is left as it was.
        const double k = static_cast<double>((n - 2) >> 5) * pi;
        const double far = static_cast<double>(n - 1);
        for (std::uint64_t x = 1; x <= n - 2; ++x) {
            const double ex = sin((static_cast<double>(x) * k) / far);
            for (std::uint64_t y = 1; y <= n - 2; ++y) {
                const double ey = sin((static_cast<double>(y) * k) / far);
                Cell* row = grid.e.cells + cell_index(n, x, y, 0);
                for (std::uint64_t z = 1; z <= n - 2; ++z) {
                    row[z].x = ex;
                    row[z].y = ey;
                    row[z].z = 0.0;
                    row[z].pad = 0.0;
                }
            }
        }

        // H is derived once from E with the plain schedule before the initial energy is measured.
        if (!update_h(grid)) return MaybeError("failed to initalize H field");
        initial_energy = total_energy(grid);

        // A repeated `initialize` releases the previous reference buffer first.
        free(node_reference);
        node_reference = nullptr;
        lattice = 0;
        // h = n / 16 - 2 nodes per axis. Grids below size 48 have none (the
        // unsigned subtraction would wrap to a lattice far outside the grid).
        const std::uint64_t sixteenths = (n - 2) >> 4;
        // For n = 194, 192>>4 = 12 and h = 10. That gives 1000 nodes at 17, 33, …, 161 along each
        // axis.
        const std::uint64_t h = sixteenths > 2 ? sixteenths - 2 : 0;
        const std::uint64_t count = h * h * h;
        // A zero-node lattice or an overflowing byte count leaves the pointer null, so both end in
        // the allocation error below.
        if (count != 0 && count <= SIZE_MAX / sizeof(double)) {
            node_reference = static_cast<double*>(malloc(count * sizeof(double)));
        }
        if (node_reference == nullptr) return MaybeError("allocation failed for validation buffer");
        // `lattice` is set only after the buffer exists, so `check_step` never loops over a null
        // buffer.
        lattice = h;

        for (std::uint64_t a = 0; a < h; ++a) {
            for (std::uint64_t b = 0; b < h; ++b) {
                for (std::uint64_t c = 0; c < h; ++c) {
                    node_reference[(a * h + b) * h + c] =
                        node_energy(grid, 16 * a + 17, 16 * b + 17, 16 * c + 17);
                }
            }
        }
        // Calibration runs last, after the reference energies have been recorded.
        calibrate_schedule();
        return MaybeError();
    }

    MaybeError pre_step(std::uint64_t /*step*/) override { return MaybeError(); }

    // Each node's energy must stay within a relative 1e-5 of its value at start. A zero current
    // energy gives an infinite `d` and 0/0 gives NaN, and both fail.
    MaybeError check_step(std::uint64_t /*step*/) override {
        const std::uint64_t h = lattice;
        for (std::uint64_t a = 0; a < h; ++a) {
            for (std::uint64_t b = 0; b < h; ++b) {
                for (std::uint64_t c = 0; c < h; ++c) {
                    const double ref = node_reference[(a * h + b) * h + c];
                    const double cur = node_energy(grid, 16 * a + 17, 16 * b + 17, 16 * c + 17);
                    const double d = __builtin_fabs(ref / cur - 1.0);
                    if (__builtin_isnan(d) || d > 1e-5) {
                        return validation_failure("\nnode verification failure in thread ", thread_index,
                                                  "\ninit_val = ", ref, "\ncalc_val = ", cur, d);
                    }
                }
            }
        }
        return MaybeError();
    }

    MaybeError final_check(std::uint64_t /*iterations*/) override {
        const double energy = total_energy(grid);
        // The energy must stay within 10% of its start: a ratio of 1.05 passes, while 1.12, or an
        // energy of 0 (infinite ratio), fails.
        const double r = initial_energy / energy;
        if (!__builtin_isinf(r) && !__builtin_isnan(r) && __builtin_fabs(r - 1.0) < 0.1) return MaybeError();
        return validation_failure("\nenergy ratio failure in thread ", thread_index, "\nenergy_init = ",
                                  initial_energy, "\nenergy_calc = ", energy, r);
    }

    double initial_energy = 0.0;
    double* node_reference = nullptr;  // malloc'd, lattice^3 elements
    std::uint64_t lattice = 0;         // nodes per axis
};

class SoftGaussian final : public SolverBase {
public:
    explicit SoftGaussian(std::uint32_t index) noexcept : SolverBase(index) {}

    MaybeError initialize() override {
        set_flush_to_zero();
        e_source_coef = grid.dt;
        h_source_coef = grid.dt / sqrt(1.0);
        calibrate_schedule();
        return MaybeError();
    }

    MaybeError pre_step(std::uint64_t step) override {
        if (no_storage(grid)) return MaybeError();
        // The pulse is a Gaussian in the step index, centred on step 20 with width 5. Step 20
        // gives s = 200, and step 30 gives s = 200·e⁻² ≈ 27.
        const double phase = (static_cast<double>(step) - 20.0) / 5.0;
        const double g = exp(phase * phase * -0.5);
        const double s = g * 200.0;

        // The source sits at each field's middle cell; an edge of 194 gives index 97.
        const std::uint64_t centre_e = grid.e.edge >> 1;
        const std::uint64_t centre_h = grid.h.edge >> 1;
        Cell& e = grid.e.cells[cell_index(grid.e.edge, centre_e, centre_e, centre_e)];
        Cell& h = grid.h.cells[cell_index(grid.h.edge, centre_h, centre_h, centre_h)];
        const double e_old = squared_norm(e);
        const double h_old = squared_norm(h);
        e.z = e.z - s * e_source_coef;
        h.y = h.y - s * h_source_coef;
        const double e_new = squared_norm(e);
        const double h_new = squared_norm(h);
        // The change in squared norms, times half the cell volume, matches the form `node_energy`
        // uses, so the accumulated figure can be compared with `total_energy`.
        injected_energy = ((h_new - h_old) * 0.5 + (e_new - e_old) * 0.5) * grid.cell_volume + injected_energy;
        return MaybeError();
    }

    MaybeError check_step(std::uint64_t step) override {
        const double energy = total_energy(grid);
        // A ratio of injected to measured energy outside the tolerance of the step's table row
        // fails, as does an infinite or NaN ratio.
        const double r = injected_energy / energy;
        if (!__builtin_isinf(r) && !__builtin_isnan(r)) {
            const RatioRow row = nembo::NEMBO_VARIANT::ratio_row(step);
            if (row.tolerance > __builtin_fabs(r - row.expected)) return MaybeError();
        }
        return validation_failure("\nenergy ratio failure in thread ", thread_index, "\nenergy_acc = ",
                                  injected_energy, "\nenergy_calc = ", energy, r);
    }

    MaybeError final_check(std::uint64_t /*iterations*/) override { return MaybeError(); }

    double injected_energy = 0.0;
    double e_source_coef = 0.0;
    double h_source_coef = 0.0;
};

}  // namespace

Workload* make_standing_wave(std::uint32_t thread_index) {
    // Allocation failure returns null instead of throwing.
    return new (std::nothrow) StandingWave(thread_index);
}

Workload* make_soft_gaussian(std::uint32_t thread_index) {
    return new (std::nothrow) SoftGaussian(thread_index);
}

bool update_h(YeeGrid& grid) {
    return sweep_h(grid.h.cells, grid.h.edge, grid.e.cells, grid.e.edge, grid.h_coef, Schedule::plain);
}

bool update_e(YeeGrid& grid) {
    return sweep_e(grid.e.cells, grid.e.edge, grid.h.cells, grid.h.edge, grid.e_coef, Schedule::plain);
}

// E is taken at the node, and each H component is averaged with its neighbour one cell lower on
// that axis. x, y and z must therefore be at least 1.
double node_energy(const YeeGrid& grid, std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    const std::uint64_t ne = grid.e.edge;
    const std::uint64_t nh = grid.h.edge;
    const Cell& e = grid.e.cells[cell_index(ne, x, y, z)];
    const Cell& h = grid.h.cells[cell_index(nh, x, y, z)];
    const double hx = (grid.h.cells[cell_index(nh, x - 1, y, z)].x + h.x) * 0.5;
    const double hy = (grid.h.cells[cell_index(nh, x, y - 1, z)].y + h.y) * 0.5;
    const double hz = (grid.h.cells[cell_index(nh, x, y, z - 1)].z + h.z) * 0.5;
    return (0.5 * grid.cell_volume) * (e.x * e.x + e.y * e.y + e.z * e.z + hx * hx + hy * hy + hz * hz);
}

double total_energy(const YeeGrid& grid) {
    const std::uint64_t n = grid.e.edge;
    double sum = 0.0;
    // Only nodes 2 to n−2 on each axis are summed. Edges below 4 and unallocated grids give 0.
    if (n < 4 || no_storage(grid)) return sum;
    for (std::uint64_t x = 2; x <= n - 2; ++x) {
        for (std::uint64_t y = 2; y <= n - 2; ++y) {
            for (std::uint64_t z = 2; z <= n - 2; ++z) sum += node_energy(grid, x, y, z);
        }
    }
    return sum;
}

RatioRow ratio_row(std::uint64_t step) {
    for (const RatioEntry& entry : ratio_table) {
        if (step > entry.after_step) return RatioRow{entry.expected, entry.tolerance};
    }
    // Only step 0 reaches this line, because the last row catches every step above 0.
    return RatioRow{1.33333, 0.1};
}

WorkloadProbe probe_workload(Workload& workload) {
    // The workload must have come from this build's `make_*` functions. Fields that don't belong
    // to the actual type stay null in the probe.
    SolverBase& base = static_cast<SolverBase&>(workload);
    WorkloadProbe probe{&base.grid, nullptr, nullptr, nullptr, nullptr};
    if (StandingWave* wave = dynamic_cast<StandingWave*>(&base)) {
        probe.initial_energy = &wave->initial_energy;
        probe.node_reference = &wave->node_reference;
        probe.lattice = &wave->lattice;
    } else if (SoftGaussian* source = dynamic_cast<SoftGaussian*>(&base)) {
        probe.injected_energy = &source->injected_energy;
    }
    return probe;
}

void use_schedule(Workload& workload, Schedule schedule) { static_cast<SolverBase&>(workload).schedule = schedule; }

Schedule stepping_schedule(const Workload& workload) { return static_cast<const SolverBase&>(workload).schedule; }

ScheduleChoice schedule_calibration(const Workload& workload) {
    return static_cast<const SolverBase&>(workload).calibration;
}

}  // namespace nembo::NEMBO_VARIANT
