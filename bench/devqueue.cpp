// dq_devqueue: what a block device itself gives when more reads are in flight: random
// 4 KiB reads with direct I/O for SECONDS at each depth, one thread per read in flight,
// one line per depth with the reads a second and the speed-up over one in flight. A
// cold walk with N reading threads keeps at most N reads in flight, so this curve is
// its ceiling.
//
//   dq_devqueue DEVICE [SECONDS]
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <error.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t BLOCK = 4096;

std::atomic<bool> stop{false};

// Reads random blocks of the first `blocks` until stopped; returns how many.
long read_randomly(const char *device, off_t blocks, unsigned seed) {
    const int fd = open(device, O_RDONLY | O_DIRECT);
    if (fd < 0)
        error(1, errno, "%s", device);
    void *buffer = nullptr;
    if (posix_memalign(&buffer, BLOCK, BLOCK) != 0)
        error(1, 0, "out of memory");
    long reads = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        const off_t block = off_t(rand_r(&seed)) % blocks;
        if (pread(fd, buffer, BLOCK, block * off_t(BLOCK)) != ssize_t(BLOCK))
            error(1, errno, "%s: read", device);
        reads++;
    }
    free(buffer);
    close(fd);
    return reads;
}

long reads_at_depth(const char *device, off_t blocks, int depth, double seconds) {
    std::vector<long> counts(size_t(depth), 0);
    std::vector<std::thread> threads;
    stop = false;
    for (int i = 0; i < depth; i++)
        threads.emplace_back(
            [&, i] { counts[size_t(i)] = read_randomly(device, blocks, unsigned(i) + 1); });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    long total = 0;
    for (int i = 0; i < depth; i++) {
        threads[size_t(i)].join();
        total += counts[size_t(i)];
    }
    return total;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3)
        error(2, 0, "usage: dq_devqueue DEVICE [SECONDS]");
    const char *device = argv[1];
    const double seconds = argc == 3 ? atof(argv[2]) : 1.0;
    const int fd = open(device, O_RDONLY);
    if (fd < 0)
        error(1, errno, "%s", device);
    const off_t blocks = lseek(fd, 0, SEEK_END) / off_t(BLOCK);
    close(fd);
    if (blocks <= 0)
        error(1, 0, "%s: empty", device);
    double one = 0;
    for (int depth : {1, 2, 4, 8, 15, 32}) {
        const double rate = double(reads_at_depth(device, blocks, depth, seconds)) / seconds;
        if (depth == 1)
            one = rate;
        printf("in flight %2d: %8.0f reads/s, %.2fx one in flight\n", depth, rate, rate / one);
    }
    return 0;
}
