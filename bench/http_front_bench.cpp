// bench-deps: service_api service_sources service_session
// The HTTP service under crowds of clients on loopback addresses: thousands
// of connections trickling their heads while a normal client is timed, one
// user's slow uploads and unread downloads while a normal client is timed,
// one busy address with 64 parallel connections against the same service
// on the bare HTTP library's accept loop and thread pool (as it comes, and
// with the service's listen queue), and the memory a thousand unfinished
// bodies of one address take. Each scenario runs once per iteration
// (a few seconds) and reports its figures as counters.
//
// The servers and the clients run on separate CPUs of those the benchmark
// is given: the servers on the first quarter (at least one), the clients on
// the rest. Clients that share the servers' CPUs, or have too few, time
// their own wait for a CPU instead of the server. Give it four or more:
//   taskset -c 10-13 build/bench/http_front_bench --benchmark_filter=Trickling
//   taskset -c 10-13 build/bench/http_front_bench --benchmark_filter=OneAddress
//   taskset -c 10-13 build/bench/http_front_bench --benchmark_filter=SlowClients
//   taskset -c 10-13 build/bench/http_front_bench --benchmark_filter=SlowUploadsOfManyUsers
//   taskset -c 10-13 build/bench/http_front_bench --benchmark_filter=UnfinishedBodies
#include "service/api/default_api.h"
#include "service/api/testing/rest_test_server.h"
#include "service/session/enc_session_factory.h"
#include "service/sources/enc_source_maker.h"

#include <benchmark/benchmark.h>

#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace io::swagger::server::api;
using clock_type = std::chrono::steady_clock;

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// The CPUs the benchmark was given, split between the servers' threads and
// the clients'. With a single CPU both share it.
struct cpu_split {
  cpu_set_t servers{};
  cpu_set_t clients{};
};

cpu_split splitCpus() {
  cpu_split split;
  cpu_set_t given{};
  if (::sched_getaffinity(0, sizeof given, &given) != 0) return split;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &given)) cpus.push_back(cpu);
  const std::size_t servers = std::max<std::size_t>(1, cpus.size() / 4);
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    if (i < servers) CPU_SET(cpus[i], &split.servers);
    if (i >= servers || cpus.size() == 1) CPU_SET(cpus[i], &split.clients);
  }
  return split;
}

// The calling thread, and the threads it starts from then on, run on `cpus`.
void runOn(const cpu_set_t& cpus) {
  if (CPU_COUNT(&cpus) > 0) ::pthread_setaffinity_np(::pthread_self(), sizeof cpus, &cpus);
}

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// One request on a new connection; the status (0 when none came) and the
// time to the whole answer.
struct exchange_result {
  int status = 0;
  double ms = 0;
};

// A connection not through within this counts as failed (one that the
// server's listen queue dropped is tried again after 1, 3, 7 ... seconds),
// so that a round ends soon after its time.
constexpr int connectLimitSeconds = 3;

exchange_result timedExchange(int port, const std::string& request, const char* from) {
  const auto started = clock_type::now();
  const std::string reply = rawExchange(port, request, from, connectLimitSeconds);
  exchange_result result;
  result.ms = std::chrono::duration<double, std::milli>(clock_type::now() - started).count();
  if (reply.size() >= 12 && reply.compare(0, 9, "HTTP/1.1 ") == 0) result.status = std::stoi(reply.substr(9, 3));
  return result;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

std::string loggedInRequest(const char* path) {
  return std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nusrToken: admin-token\r\nConnection: close\r\n\r\n";
}

void logIn(const rest_test_server& service) {
  static_cast<void>(service.client().Get("/VES/user/login/?username=admin", {{"password", "admin-password"}}));
}

// 2,000 connections from 200 loopback addresses send their heads a byte at a
// time (one that is closed at its head deadline opens again) while one
// client times GET /VES/user/.
void BM_TricklingConnections(benchmark::State& state) {
  raiseDescriptorLimit();
  const cpu_split cpus = splitCpus();
  runOn(cpus.servers);
  rest_test_server service;
  logIn(service);
  runOn(cpus.clients);
  const int connections = static_cast<int>(state.range(0));
  constexpr int addresses = 200;
  const std::string head = "GET /VES/user/ HTTP/1.1\r\nHost: x\r\nX-Trickle: ";
  for (auto _ : state) {
    std::vector<int> fds(static_cast<std::size_t>(connections), -1);
    std::vector<std::string> from(fds.size());
    std::vector<std::size_t> sent(fds.size(), 0);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      from[i] = "127.0.1." + std::to_string(1 + i % addresses);
      fds[i] = connectFrom(from[i].c_str(), service.port());
    }
    std::atomic<bool> stop{false};
    int reopened = 0;
    std::thread trickler([&] {
      // One byte on every connection every 100 ms; the head never ends.
      for (int round = 0; round < 200 && !stop; ++round) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
          pollfd closed{fds[i], POLLIN, 0};
          if (fds[i] < 0 || ::poll(&closed, 1, 0) > 0) {
            if (fds[i] >= 0) ::close(fds[i]);
            fds[i] = connectFrom(from[i].c_str(), service.port());
            sent[i] = 0;
            ++reopened;
          }
          const char byte = sent[i] < head.size() ? head[sent[i]] : 'x';
          if (fds[i] >= 0 && ::send(fds[i], &byte, 1, MSG_NOSIGNAL) == 1) ++sent[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every connection has started
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < 400; ++i) {
      const exchange_result r = timedExchange(service.port(), loggedInRequest("/VES/user/"), "127.0.0.1");
      if (r.status == 200)
        ms.push_back(r.ms);
      else
        ++failed;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double rss = residentMegabytes();
    stop = true;
    trickler.join();
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["not_200"] = failed;
    state.counters["rss_MB"] = rss;
    state.counters["reopened"] = reopened;
  }
}
BENCHMARK(BM_TricklingConnections)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct load_figures {
  double perSecond = 0;
  double p50 = 0;
  double p99 = 0;
  double p999 = 0;
  int busy = 0;
  int other = 0;
};

// 64 clients on one address, each a request after the other (a new
// connection each) for `seconds`, alternating GET /VES/user/ and /VES/sources/,
// on `clientCpus`.
load_figures oneAddressLoad(int port, double seconds, const cpu_set_t& clientCpus) {
  constexpr int clients = 64;
  std::vector<std::vector<double>> ms(clients);
  std::vector<int> busy(clients, 0), other(clients, 0);
  const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      runOn(clientCpus);
      for (int i = 0; clock_type::now() < end; ++i) {
        const exchange_result r =
            timedExchange(port, loggedInRequest(i % 2 == 0 ? "/VES/user/" : "/VES/sources/"), "127.0.0.1");
        if (r.status == 200)
          ms[static_cast<std::size_t>(c)].push_back(r.ms);
        else if (r.status == 503)
          ++busy[static_cast<std::size_t>(c)];
        else
          ++other[static_cast<std::size_t>(c)];
      }
    });
  for (auto& t : threads) t.join();
  load_figures figures;
  std::vector<double> all;
  for (int c = 0; c < clients; ++c) {
    all.insert(all.end(), ms[static_cast<std::size_t>(c)].begin(), ms[static_cast<std::size_t>(c)].end());
    figures.busy += busy[static_cast<std::size_t>(c)];
    figures.other += other[static_cast<std::size_t>(c)];
  }
  figures.perSecond = static_cast<double>(all.size()) / seconds;
  figures.p50 = percentile(all, 0.50);
  figures.p99 = percentile(all, 0.99);
  figures.p999 = percentile(all, 0.999);
  return figures;
}

// The same service (every resource, the same routing and answers) on the
// HTTP library's own accept loop and thread pool, with as many workers. The
// library listens with a queue of 5 pending connections: with 64 clients
// the kernel drops connection attempts beyond it, which come again a second
// or more later (seen at p99.9) and meanwhile load nobody, so that the few
// connections let in are answered soon (a low p99). With `backlog` the
// queue is as long as the service's, so that both take every connection.
class bare_server {
 public:
  bare_server(vse_server& server, int workers, int backlog = 0) : http_(server) {
    http_.new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
    http_.set_socket_options([this](socket_t sock) {
      httplib::default_socket_options(sock);
      socket_ = sock;
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    if (backlog > 0 && socket_ >= 0) ::listen(socket_, backlog);
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~bare_server() {
    http_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  DefaultApi http_;
  int socket_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Interleaved rounds of one load against each server; medians of each.
struct load_rounds {
  std::vector<double> rate, p50, p99, p999;
  int busy = 0, other = 0;

  void add(const load_figures& f) {
    rate.push_back(f.perSecond);
    p50.push_back(f.p50);
    p99.push_back(f.p99);
    p999.push_back(f.p999);
    busy += f.busy;
    other += f.other;
  }
  void report(benchmark::State& state, const std::string& name) const {
    state.counters[name + "_rps"] = percentile(rate, 0.5);
    state.counters[name + "_p50_ms"] = percentile(p50, 0.5);
    state.counters[name + "_p99_ms"] = percentile(p99, 0.5);
    state.counters[name + "_p999_ms"] = percentile(p999, 0.5);
  }
};

// Medians of five interleaved rounds against each server. `ratio` and
// `p99_ratio` compare the service with the bare library as it comes,
// `_queued` with the bare library given the service's listen queue.
void BM_OneAddressAgainstTheBareLibrary(benchmark::State& state) {
  raiseDescriptorLimit();
  const cpu_split cpus = splitCpus();
  runOn(cpus.servers);
  rest_test_server service;
  useEncSources(service.server());
  useEncSessions(service.server());
  logIn(service);
  const http_limits limits;
  bare_server bare(service.server(), limits.workerThreads);
  bare_server bareQueued(service.server(), limits.workerThreads, limits.listenBacklog);
  for (auto _ : state) {
    load_rounds ours, plain, queued;
    for (int round = 0; round < 5; ++round) {
      plain.add(oneAddressLoad(bare.port(), 2.0, cpus.clients));
      queued.add(oneAddressLoad(bareQueued.port(), 2.0, cpus.clients));
      ours.add(oneAddressLoad(service.port(), 2.0, cpus.clients));
    }
    ours.report(state, "service");
    plain.report(state, "bare");
    queued.report(state, "bare_queued");
    const auto ratio = [](const std::vector<double>& a, const std::vector<double>& b) {
      const double reference = percentile(b, 0.5);
      return reference > 0 ? percentile(a, 0.5) / reference : 0;
    };
    state.counters["ratio"] = ratio(ours.rate, plain.rate);
    state.counters["ratio_queued"] = ratio(ours.rate, queued.rate);
    state.counters["p99_ratio"] = ratio(ours.p99, plain.p99);
    state.counters["p99_ratio_queued"] = ratio(ours.p99, queued.p99);
    state.counters["service_503"] = ours.busy;
    state.counters["service_failed"] = ours.other;
    state.counters["bare_not_200"] = plain.other + plain.busy;
    state.counters["bare_queued_not_200"] = queued.other + queued.busy;
  }
}
BENCHMARK(BM_OneAddressAgainstTheBareLibrary)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connections of one user from one address that hold on to what they were
// given: uploads whose bodies trickle (announced, and chunked) and downloads
// that are never read.
class slow_clients {
 public:
  slow_clients(int port, const std::string& token, std::int32_t uploadAlbum, std::int32_t downloadAlbum, int count)
      : port_(port), fds_(static_cast<std::size_t>(count), -1) {
    const std::string upload = "POST /VES/album/infile HTTP/1.1\r\nHost: x\r\nusrToken: " + token +
                               "\r\nalbumId: " + std::to_string(uploadAlbum) + "\r\nmimeType: image/png\r\n";
    heads_[0] = upload + "Content-Length: 100000000\r\n\r\n";
    heads_[1] = upload + "Transfer-Encoding: chunked\r\n\r\n";
    heads_[2] = "GET /VES/source/media_element/data/ HTTP/1.1\r\nHost: x\r\nusrToken: " + token +
                "\r\nalbumId: " + std::to_string(downloadAlbum) + "\r\n\r\n";
  }
  ~slow_clients() {
    for (const int fd : fds_)
      if (fd >= 0) ::close(fd);
  }

  // One round: a connection the service closed (or refused) opens again;
  // every upload sends one more byte.
  void round() {
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      const int kind = i % 4 < 2 ? static_cast<int>(i % 4) : 2;  // half uploads, half downloads
      if (fds_[i] >= 0 && !open(fds_[i])) {
        ::close(fds_[i]);
        fds_[i] = -1;
        ++reopened;
      }
      if (fds_[i] < 0) {
        // A small window: a download stops after a few kilobytes.
        fds_[i] = connectFrom("127.0.0.2", port_, 0, kind == 2 ? 4096 : 0);
        if (fds_[i] >= 0 && ::send(fds_[i], heads_[kind].data(), heads_[kind].size(), MSG_NOSIGNAL) < 0) {
          ::close(fds_[i]);
          fds_[i] = -1;
        }
        if (fds_[i] < 0) continue;
      }
      if (kind == 0) ::send(fds_[i], "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (kind == 1) ::send(fds_[i], "1\r\nx\r\n", 6, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }

  int reopened = 0;

 private:
  // Whether the service still keeps the connection (it has not closed its side).
  static bool open(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_ESTABLISHED;
  }

  const int port_;
  std::vector<int> fds_;
  std::string heads_[3];
};

// One request of the normal client, its answer awaited at most `limitMs`.
exchange_result boundedExchange(int port, const std::string& request, int limitMs, const char* from = "127.0.0.1") {
  const auto started = clock_type::now();
  exchange_result result;
  const int fd = connectFrom(from, port, connectLimitSeconds);
  if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string reply;
    char buffer[4096];
    for (;;) {
      const auto left = limitMs - std::chrono::duration<double, std::milli>(clock_type::now() - started).count();
      pollfd ready{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    if (reply.size() >= 12 && reply.compare(0, 9, "HTTP/1.1 ") == 0) result.status = std::stoi(reply.substr(9, 3));
  }
  if (fd >= 0) ::close(fd);
  result.ms = std::chrono::duration<double, std::milli>(clock_type::now() - started).count();
  return result;
}

// What the normal client saw while slow clients held on.
struct timed_figures {
  std::vector<double> ms, uploadMs;
  int failed = 0, busy = 0, uploadsAnswered = 0, uploadsOk = 0;
};

// Runs a round of `slow` every 100 ms (400 at most) while, from a second
// after the first, the normal client sends `request` from `from` about every
// 10 ms (at most 300 requests or 20 s; an answer not whole within 2 s counts
// as 2 s and not 200) and, after every tenth, `upload` when given (awaited
// at most 5 s, counted the same way).
template <typename Slow>
timed_figures timeWhileHeld(Slow& slow, int port, const std::string& request, const char* from,
                            const std::string& upload = {}) {
  std::atomic<bool> stop{false};
  std::thread attacker([&] {
    for (int round = 0; round < 400 && !stop; ++round) {
      slow.round();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // every slow client has started
  timed_figures figures;
  const auto end = clock_type::now() + std::chrono::seconds(20);
  for (int i = 0; i < 300 && clock_type::now() < end; ++i) {
    const exchange_result r = boundedExchange(port, request, 2000, from);
    figures.ms.push_back(r.status == 200 ? r.ms : std::max(r.ms, 2000.0));
    if (r.status != 200) ++figures.failed;
    if (r.status == 503) ++figures.busy;
    if (!upload.empty() && i % 10 == 0) {
      const exchange_result u = boundedExchange(port, upload, 5000, from);
      figures.uploadMs.push_back(u.status == 200 ? u.ms : std::max(u.ms, 5000.0));
      if (u.status != 0) ++figures.uploadsAnswered;
      if (u.status == 200) ++figures.uploadsOk;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  attacker.join();
  return figures;
}

// Twice the workers in slow uploads and downloads never read, all of one
// user on one address, while a normal client of another address times
// GET /VES/user/ (an answer not whole within 2 s counts as 2 s and not 200).
// At most 300 requests or 20 s.
void BM_SlowClientsOfOneUser(benchmark::State& state) {
  raiseDescriptorLimit();
  const cpu_split cpus = splitCpus();
  runOn(cpus.servers);
  rest_test_server service;
  logIn(service);
  runOn(cpus.clients);
  auto client = service.client();
  static_cast<void>(client.Post("/VES/user/", R"({"Username":"mallory","Password":"mallory-pw"})", "application/json"));
  const std::string token =
      client.Get("/VES/user/login/?username=mallory", {{"password", "mallory-pw"}})->get_header_value("UserToken");
  vse_server& server = service.server();
  const std::int64_t mallory = server.users.getUserIdByToken(token);
  const std::int32_t uploadAlbum = server.albums.createAlbum(mallory, "Up");
  const std::int32_t downloadAlbum = server.albums.createAlbum(mallory, "Down");
  static_cast<void>(client.Post(
      "/VES/album/infile", {{"usrToken", token}, {"albumId", std::to_string(downloadAlbum)}, {"mimeType", "image/png"}},
      std::string(16 << 20, 'p'), "image/png"));
  const int workers = http_limits{}.workerThreads;
  for (auto _ : state) {
    slow_clients slow(service.port(), token, uploadAlbum, downloadAlbum, 2 * workers);
    const timed_figures figures = timeWhileHeld(slow, service.port(), loggedInRequest("/VES/user/"), "127.0.0.1");
    state.counters["p50_ms"] = percentile(figures.ms, 0.50);
    state.counters["p99_ms"] = percentile(figures.ms, 0.99);
    state.counters["requests"] = static_cast<double>(figures.ms.size());
    state.counters["not_200"] = figures.failed;
    state.counters["reopened"] = slow.reopened;
  }
}
BENCHMARK(BM_SlowClientsOfOneUser)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A signed-up user of the service: its token and an album to upload to.
struct signed_up_user {
  std::string token;
  std::int32_t album = 0;
};

signed_up_user signUp(rest_test_server& service, const std::string& name) {
  auto client = service.client();
  static_cast<void>(
      client.Post("/VES/user/", "{\"Username\":\"" + name + "\",\"Password\":\"pw\"}", "application/json"));
  signed_up_user user;
  user.token = client.Get("/VES/user/login/?username=" + name, {{"password", "pw"}})->get_header_value("UserToken");
  user.album = service.server().albums.createAlbum(service.server().users.getUserIdByToken(user.token), "Up");
  return user;
}

std::string albumUploadHead(const signed_up_user& user, std::size_t length) {
  return "POST /VES/album/infile HTTP/1.1\r\nHost: x\r\nusrToken: " + user.token +
         "\r\nalbumId: " + std::to_string(user.album) +
         "\r\nmimeType: image/png\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// `uploads` uploads of 100 MB announced, from `users` signed-up users, each on
// an address of its own (the same number of uploads each), whose bodies come
// at `rate` bytes per second each, never below the service's lowest rate
// when `rate` is above it. A connection the service closed (or answered
// busy) opens again at the next round.
class slow_uploads {
 public:
  slow_uploads(int port, const std::vector<signed_up_user>& users, int uploads, std::size_t rate)
      : port_(port), piece_(std::max<std::size_t>(1, rate / 10)), fds_(static_cast<std::size_t>(uploads), -1) {
    for (const auto& user : users) heads_.push_back(albumUploadHead(user, 100000000));
  }
  ~slow_uploads() {
    for (const int fd : fds_)
      if (fd >= 0) ::close(fd);
  }

  // One round (every 100 ms): each upload sends its next piece.
  void round() {
    const std::string piece(piece_, 'x');
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      const std::size_t user = i % heads_.size();
      if (fds_[i] >= 0) {
        pollfd answered{fds_[i], POLLIN, 0};
        if (::poll(&answered, 1, 0) > 0) {
          ::close(fds_[i]);
          fds_[i] = -1;
          ++reopened;
        }
      }
      if (fds_[i] < 0) {
        const std::string from = "127.0.2." + std::to_string(1 + user);
        fds_[i] = connectFrom(from.c_str(), port_);
        if (fds_[i] < 0) continue;
        ::send(fds_[i], heads_[user].data(), heads_[user].size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      ::send(fds_[i], piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }

  int reopened = 0;

 private:
  const int port_;
  const std::size_t piece_;
  std::vector<int> fds_;
  std::vector<std::string> heads_;
};

// Slow uploads of several signed-up users, each on an address of its own
// (range(0) uploads from range(1) users at range(2) KiB/s each), while a
// further user on a further address times GET /VES/user/ (an answer not
// whole within 2 s counts as 2 s and not 200) and, every tenth request,
// uploads a 38 KB picture. At most 300 requests or 20 s.
void BM_SlowUploadsOfManyUsers(benchmark::State& state) {
  raiseDescriptorLimit();
  const cpu_split cpus = splitCpus();
  runOn(cpus.servers);
  rest_test_server service;
  logIn(service);
  runOn(cpus.clients);
  const int uploads = static_cast<int>(state.range(0));
  std::vector<signed_up_user> users;
  for (int u = 0; u < state.range(1); ++u) users.push_back(signUp(service, "slow" + std::to_string(u)));
  const signed_up_user fifth = signUp(service, "fifth");
  const std::string fifthGet =
      "GET /VES/user/ HTTP/1.1\r\nHost: x\r\nusrToken: " + fifth.token + "\r\nConnection: close\r\n\r\n";
  const std::string fifthUpload = albumUploadHead(fifth, 38000) + std::string(38000, 'p');
  for (auto _ : state) {
    slow_uploads slow(service.port(), users, uploads, static_cast<std::size_t>(state.range(2)) * 1024);
    const timed_figures figures = timeWhileHeld(slow, service.port(), fifthGet, "127.0.3.1", fifthUpload);
    state.counters["p50_ms"] = percentile(figures.ms, 0.50);
    state.counters["p99_ms"] = percentile(figures.ms, 0.99);
    state.counters["requests"] = static_cast<double>(figures.ms.size());
    state.counters["not_200"] = figures.failed;
    state.counters["busy_503"] = figures.busy;
    state.counters["upload_p99_ms"] = percentile(figures.uploadMs, 0.99);
    state.counters["uploads"] = static_cast<double>(figures.uploadMs.size());
    state.counters["uploads_answered"] = figures.uploadsAnswered;
    state.counters["uploads_200"] = figures.uploadsOk;
    state.counters["reopened"] = slow.reopened;
  }
}
BENCHMARK(BM_SlowUploadsOfManyUsers)
    ->Args({64, 4, 1})
    ->Args({512, 32, 1})
    ->Args({64, 4, 80})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0) connections from one address without a login, each announcing
// a body of a mebibyte for POST /VES/user/ and sending all of it but its
// last byte (16 clients at a time), then closing: the resident memory
// before, at its highest while they are held, and a second after they are
// gone; how many were answered 503 at once.
void BM_UnfinishedBodiesOfOneAddress(benchmark::State& state) {
  raiseDescriptorLimit();
  const cpu_split cpus = splitCpus();
  runOn(cpus.servers);
  rest_test_server service;
  logIn(service);
  runOn(cpus.clients);
  const int connections = static_cast<int>(state.range(0));
  constexpr std::size_t length = 1024 * 1024;
  const std::string start =
      "POST /VES/user/ HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(length) + "\r\n\r\n" + std::string(length - 1, ' ');
  for (auto _ : state) {
    const double before = residentMegabytes();
    std::vector<int> fds(static_cast<std::size_t>(connections), -1);
    std::atomic<int> next{0}, refused{0};
    std::atomic<bool> sampling{true};
    double highest = before;
    std::thread sampler([&] {
      while (sampling) {
        highest = std::max(highest, residentMegabytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c)
      clients.emplace_back([&] {
        for (int i; (i = next++) < connections;) {
          const int fd = connectFrom("127.0.0.2", service.port(), connectLimitSeconds);
          fds[static_cast<std::size_t>(i)] = fd;
          if (fd < 0) continue;
          for (std::size_t sent = 0; sent < start.size();) {
            const ssize_t n = ::send(fd, start.data() + sent, start.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
          pollfd answered{fd, POLLIN, 0};
          char reply[12];
          if (::poll(&answered, 1, 100) > 0 && ::recv(fd, reply, sizeof reply, MSG_DONTWAIT) == 12 &&
              std::string(reply, 12) == "HTTP/1.1 503")
            ++refused;
        }
      });
    for (auto& t : clients) t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    sampling = false;
    sampler.join();
    state.counters["rss_before_MB"] = before;
    state.counters["rss_highest_MB"] = highest;
    state.counters["rss_after_MB"] = residentMegabytes();
    state.counters["refused_503"] = refused.load();
  }
}
BENCHMARK(BM_UnfinishedBodiesOfOneAddress)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
