// What the stroke filter does to pen data, as a table: jitter of a resting
// pen in and out, lag of a straight stroke, and spikes that get through.
#include "jitter.h"
#include "stroke.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace vantor;

namespace {

BoardPoint point(double x, double y, int state = kPenDown)
{
    BoardPoint p;
    p.x = x;
    p.y = y;
    p.state = state;
    return p;
}

struct Fed {
    std::vector<BoardPoint> out;
    std::vector<int> fedAt;  // how many points had gone in when each came out
};

Fed feed(const std::vector<BoardPoint> &in)
{
    jtrProcInit();
    Stroke stroke;
    Fed fed;
    for (std::size_t i = 0; i < in.size(); ++i) {
        stroke.AddPoint(in[i]);
        while (!stroke.IsOutputEmpty()) {
            fed.out.push_back(stroke.GetOutputPoint());
            fed.fedAt.push_back(int(i) + 1);
        }
    }
    return fed;
}

double rms(const std::vector<BoardPoint> &points, double cx, double cy, std::size_t skip)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = skip; i < points.size(); ++i)
        if (points[i].state == kPenDown) {
            sum += (points[i].x - cx) * (points[i].x - cx) + (points[i].y - cy) * (points[i].y - cy);
            ++n;
        }
    return n ? std::sqrt(sum / double(n)) : 0;
}

} // namespace

int main()
{
    std::printf("| case | in | out |\n|---|---|---|\n");
    for (double noise : {1.0, 3.0}) {
        std::mt19937 random(17);
        std::normal_distribution<double> jitter(0, noise);
        std::vector<BoardPoint> in;
        for (int i = 0; i < 600; ++i)
            in.push_back(point(1500 + jitter(random), 1500 + jitter(random)));
        in.push_back(point(1500, 1500, kPenUp));
        const Fed fed = feed(in);
        // Leave out the warm-up and the dwell before the filter locks.
        std::printf("| resting pen, noise %.0f: RMS jitter (units) | %.2f | %.2f |\n", noise, rms(in, 1500, 1500, 50),
                    rms(fed.out, 1500, 1500, 50));
    }

    {  // constant speed, 5 units a sample
        std::vector<BoardPoint> in;
        for (int i = 0; i < 300; ++i)
            in.push_back(point(1000 + 5.0 * i, 2000));
        in.push_back(point(1000 + 5.0 * 299, 2000, kPenUp));
        const Fed fed = feed(in);
        double lag = 0;
        int n = 0;
        for (std::size_t k = 0; k < fed.out.size(); ++k)
            if (fed.out[k].state == kPenDown && fed.fedAt[k] < 300) {
                const double sampleIndex = (fed.out[k].x - 1000) / 5.0;
                lag += (fed.fedAt[k] - 1) - sampleIndex;
                ++n;
            }
        std::printf("| straight stroke at 5 units/sample: mean lag (samples) | 0 | %.2f |\n", n ? lag / n : 0.0);
    }

    {  // a spike of 150 units every 20 samples
        std::vector<BoardPoint> in;
        int spikes = 0;
        for (int i = 0; i < 400; ++i) {
            const bool spike = i % 20 == 10;
            spikes += spike;
            in.push_back(point(1000 + 4.0 * i, spike ? 2150 : 2000));
        }
        in.push_back(point(1000 + 4.0 * 399, 2000, kPenUp));
        const Fed fed = feed(in);
        int passed = 0;
        for (const BoardPoint &p : fed.out)
            passed += std::fabs(p.y - 2000) > 30;
        std::printf("| stroke with %d spikes of 150 units: spikes out | %d | %d |\n", spikes, spikes, passed);
    }
    return 0;
}
