#include "platform/shell/loopback_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shell/launch_token.h"
#include "platform/shell/request_guard.h"
#include "platform/shell/thread_name.h"

namespace vrl::shell {

namespace {

// Enough request threads for a page's parallel tile requests, its event
// stream and a few keep-alive connections, each named "vrl-http-{n}".
constexpr std::size_t kRequestThreads = 24;
// Preview stacks assembled from large datapacks are sent as one body.
constexpr std::size_t kMaxBodyBytes = 256u * 1024u * 1024u;
// A comment line this often lets a stream notice a page that went away.
constexpr std::chrono::seconds kKeepAliveEvery{15};

class NamedRequestThreads : public httplib::TaskQueue {
 public:
  explicit NamedRequestThreads(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      threads_.emplace_back([this, i] {
        name_current_thread("vrl-http-" + std::to_string(i));
        run();
      });
    }
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(fn));
    }
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

void refuse(httplib::Response& res, const char* why) {
  res.status = 403;
  res.set_content(why, "text/plain; charset=utf-8");
}

std::optional<std::string_view> header(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);  // httplib compares header names without case
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

}  // namespace

struct LoopbackServer::Impl {
  BridgeRoutes routes;
  EventHub& events;
  std::string token;
  httplib::Server server;
  int port = 0;
  std::thread listener;
  std::atomic<bool> listening_ended{false};

  Impl(BridgeRoutes r, EventHub& e, std::string t)
      : routes(std::move(r)), events(e), token(std::move(t)) {}

  // Host and Origin for every request, the token where one is needed. The
  // body of a refused command is never read.
  bool refused(const httplib::Request& req, httplib::Response& res) const {
    if (!host_allowed(header(req, "Host").value_or(""), port)) {
      refuse(res, "Host not allowed");
      return true;
    }
    if (!origin_allowed(header(req, "Origin"), port)) {
      refuse(res, "Origin not allowed");
      return true;
    }
    if (req.path.starts_with("/invoke/")) {
      if (!token_matches(token, header(req, "X-VRL-Token").value_or(""))) {
        refuse(res, "Missing or wrong token");
        return true;
      }
    } else if (req.path == "/events") {
      if (!token_matches(token, req.get_param_value("token"))) {
        refuse(res, "Missing or wrong token");
        return true;
      }
    }
    return false;
  }

  void install_routes() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Replies never leave this machine, and the library compresses at its
      // highest setting on every request (hundreds of milliseconds for the
      // page script): asking for no encoding keeps replies as they are.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      return refused(req, res) ? httplib::Server::HandlerResponse::Handled
                               : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(R"(/invoke/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      BridgeReply reply = routes.invoke(req.matches[1].str(), req.body);
      res.status = reply.status;
      res.set_content(std::move(reply.body), reply.content_type.c_str());
    });
    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto stream = events.subscribe();
      res.set_header("Cache-Control", "no-cache");
      res.set_chunked_content_provider(
          "text/event-stream", [stream](std::size_t, httplib::DataSink& sink) {
            auto block = stream->next(kKeepAliveEvery);
            if (stream->closed()) {
              sink.done();
              return true;
            }
            const std::string text = block ? *block : std::string(": keep-alive\n\n");
            return sink.write(text.data(), text.size());
          });
    });
    server.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string path = req.matches[1].str();
      if (path.empty()) path = "index.html";
      auto asset = routes.asset(path);
      if (!asset) {
        res.status = 404;
        res.set_content("Not found", "text/plain; charset=utf-8");
        return;
      }
      res.set_content(asset->bytes.data(), asset->bytes.size(),
                      std::string(asset->content_type).c_str());
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
          res.status = 500;
          res.set_content("Internal error", "text/plain; charset=utf-8");
        });
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_keep_alive_max_count(1000);
    server.new_task_queue = [] { return new NamedRequestThreads(kRequestThreads); };
  }
};

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::bind(BridgeRoutes routes, EventHub& events,
                                                            std::string token, int preferred_port) {
  auto impl = std::make_unique<Impl>(std::move(routes), events, std::move(token));
  impl->install_routes();
  // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would
  // let a second program of the same user listen on the same fixed port and
  // take half of this one's connections.
  impl->server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int port = -1;
  if (preferred_port > 0 && impl->server.bind_to_port("127.0.0.1", preferred_port)) port = preferred_port;
  if (port <= 0) port = impl->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return fail("could not listen on 127.0.0.1");
  impl->port = port;
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

LoopbackServer::~LoopbackServer() {
  stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

int LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::page_address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

void LoopbackServer::start() {
  if (impl_->listener.joinable()) return;
  impl_->listener = std::thread([impl = impl_.get()] {
    name_current_thread("vrl-http-listen");
    impl->server.listen_after_bind();
    impl->listening_ended = true;
  });
  // A stop before the accept loop runs would be lost; wait until it does.
  while (!impl_->server.is_running() && !impl_->listening_ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LoopbackServer::stop() {
  impl_->events.close();
  impl_->server.stop();
}

}  // namespace vrl::shell
