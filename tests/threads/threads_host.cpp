// A host that runs many scripts at once, each in a Lua state of its own on a thread of its own:
// the threads load the module together, the first load of that file in the process, then each
// feeds the bundled European indices through vak and tov. Every thread's outputs must be, bit for bit,
// those of the same work done before on the main thread, in a state of its own.
//
//   threads_host MODULE THREADS FILES
//
// MODULE is the built zivade.so. FILES 1: every thread loads it; FILES 2: every other thread
// loads a copy of it from another directory instead, a second module in the same process.
// Built with THREADS_HOST_COOKIES it exports the tests' cookie pair (tests/support/cookie_pair.h),
// counting each thread's calls apart, which every copy of the module then calls from every
// thread. Exits 1 on any difference or error.
#include <stdlib.h>  // mkdtemp

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "reference/bundled_series.h"
#ifdef THREADS_HOST_COOKIES
#include "support/cookie_pair.h"
#endif

namespace {

// One state's work. Each parameter set gets an object of its own, fed every value with next;
// the last also replays the series with run, the batch path.
const char work_chunk[] = R"lua(
local cpath, columns = ...
package.cpath = cpath
local zivade = require "zivade"
local out = {}
local n = 0
local function feed(object, values)
  for i = 1, #values do
    n = n + 1
    out[n] = object:next(values[i])
  end
end
for _, values in ipairs(columns) do
  for _, p in ipairs({{0, 14}, {-100, 20}, {100, 40}, {50, 200}, {0, 1}}) do
    local v = zivade.vak()
    v:init()
    v:prepare(p[1], p[2])
    feed(v, values)
  end
  for _, length in ipairs({10, 40}) do
    local t = zivade.tov()
    t:init()
    t:prepare(length)
    feed(t, values)
  end
  local v = zivade.vak()
  v:init()
  v:prepare(0, 14)
  local batch = {}
  v:run(values, batch)
  for i = 1, #values do
    n = n + 1
    out[n] = batch[i]
  end
end
return out
)lua";

const char out_key[] = "threads_host.out";

#ifdef THREADS_HOST_COOKIES
// The calls on this thread: each thread runs one state.
thread_local cookie_pair::counts thread_calls = {0, 0};
cookie_pair::counts *this_threads_calls() { return &thread_calls; }
#endif

// What a state's protected calls read and fill. Plain data: the calls may unwind with longjmp.
struct job {
  const char *cpath;
  const std::vector<named_series> *series;
  double *out;
  std::size_t count;
};

// Runs the work and keeps its outputs in the registry; sets the job's count.
int run_work(lua_State *L) {
  job *j = static_cast<job *>(lua_touserdata(L, 1));
  if (luaL_loadbuffer(L, work_chunk, sizeof work_chunk - 1, "=work") != 0) return lua_error(L);
  lua_pushstring(L, j->cpath);
  lua_createtable(L, static_cast<int>(j->series->size()), 0);
  for (std::size_t c = 0; c < j->series->size(); ++c) {
    const std::vector<double> &values = (*j->series)[c].values;
    lua_createtable(L, static_cast<int>(values.size()), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      lua_pushnumber(L, values[i]);
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_rawseti(L, -2, static_cast<int>(c + 1));
  }
  lua_call(L, 2, 1);
  if (!lua_istable(L, -1)) return luaL_error(L, "the work returned no table");
  j->count = lua_objlen(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, out_key);
  return 0;
}

// Copies the kept outputs into the job's buffer, which holds count values.
int copy_out(lua_State *L) {
  job *j = static_cast<job *>(lua_touserdata(L, 1));
  lua_getfield(L, LUA_REGISTRYINDEX, out_key);
  for (std::size_t i = 0; i < j->count; ++i) {
    lua_rawgeti(L, -1, static_cast<int>(i + 1));
    if (lua_type(L, -1) != LUA_TNUMBER) return luaL_error(L, "output %d is not a number", static_cast<int>(i + 1));
    j->out[i] = lua_tonumber(L, -1);
    lua_pop(L, 1);
  }
  return 0;
}

struct result {
  std::vector<double> outputs;
  std::string error;
};

// The message of a failed protected call, which is on top of the stack.
std::string message(lua_State *L, const char *what) {
  const char *m = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(not a string)";
  return std::string(what) + ": " + m;
}

// The work in an open state; both steps are protected, so no error unwinds past this frame.
void run_in_state(lua_State *L, const std::string &cpath, const std::vector<named_series> &series, result *r) {
  job j{cpath.c_str(), &series, nullptr, 0};
  if (lua_cpcall(L, run_work, &j) != 0) {
    r->error = message(L, "work");
    return;
  }
  r->outputs.assign(j.count, 0.0);
  j.out = r->outputs.data();
  if (lua_cpcall(L, copy_out, &j) != 0) r->error = message(L, "copy");
#ifdef THREADS_HOST_COOKIES
  // Methods ask for cookies only where this state's copy of the module found the pair.
  if (r->error.empty() && cookie_pair::calls().get == 0) r->error = "the module did not call the host's cookie pair";
#endif
}

// All threads wait here until the last has made its state, then all load the module at once.
class barrier {
 public:
  explicit barrier(int count) : left_(count) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--left_ == 0) {
      all_here_.notify_all();
      return;
    }
    all_here_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  int left_;
};

std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

int fail(const std::string &what) {
  std::fprintf(stderr, "threads_host: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return fail("usage: threads_host MODULE THREADS FILES");
  namespace fs = std::filesystem;
  const fs::path module = argv[1];
  const int thread_count = std::atoi(argv[2]);
  const int files = std::atoi(argv[3]);
  if (thread_count < 1 || (files != 1 && files != 2)) return fail("THREADS must be 1 or more, FILES 1 or 2");
#ifdef THREADS_HOST_COOKIES
  cookie_pair::configure({nullptr, this_threads_calls, nullptr});
#endif

  std::vector<named_series> series;
  for (const char *index : {"DAX", "SMI", "CAC", "FTSE"}) {
    series.push_back({index, bundled_series("eustockmarkets.csv", index)});
    if (series.back().values.empty()) return fail(std::string("no column ") + index + " in data/eustockmarkets.csv");
  }

  // The reference loads a copy of its own, so that each file the threads load is loaded first
  // by them, together; the second file is another copy, in another directory.
  char scratch_template[] = "/tmp/zivade-threads-XXXXXX";
  if (mkdtemp(scratch_template) == nullptr) return fail("cannot make a scratch directory");
  const fs::path scratch = scratch_template;
  std::error_code copy_error;
  for (const char *copy : {"reference", "second"}) {
    fs::create_directory(scratch / copy, copy_error);
    if (!copy_error) fs::copy_file(module, scratch / copy / "zivade.so", copy_error);
    if (copy_error) {
      fs::remove_all(scratch, copy_error);
      return fail("cannot copy " + module.string() + " to " + scratch.string());
    }
  }
  const std::string cpath_build = (module.parent_path() / "?.so").string();
  const std::string cpath_second = (scratch / "second" / "?.so").string();

  int status = 0;
  result reference;
  if (lua_State *L = luaL_newstate()) {
    luaL_openlibs(L);
    run_in_state(L, (scratch / "reference" / "?.so").string(), series, &reference);
    lua_close(L);
  } else {
    reference.error = "no Lua state";
  }
  if (!reference.error.empty()) status = fail("reference run: " + reference.error);

  std::vector<result> results(static_cast<std::size_t>(thread_count));
  if (status == 0) {
    barrier start(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
      const std::string &cpath = files == 2 && t % 2 == 1 ? cpath_second : cpath_build;
      result *r = &results[static_cast<std::size_t>(t)];
      threads.emplace_back([&start, &cpath, &series, r] {
        lua_State *L = luaL_newstate();
        if (L != nullptr) luaL_openlibs(L);
        start.arrive_and_wait();
        if (L == nullptr) {
          r->error = "no Lua state";
          return;
        }
        run_in_state(L, cpath, series, r);
        lua_close(L);
      });
    }
    for (std::thread &thread : threads) thread.join();
  }

  for (int t = 0; reference.error.empty() && t < thread_count; ++t) {
    const result &r = results[static_cast<std::size_t>(t)];
    const std::string name = "thread " + std::to_string(t);
    if (!r.error.empty()) {
      fail(name + ": " + r.error);
      status = 1;
      continue;
    }
    if (r.outputs.size() != reference.outputs.size()) {
      fail(name + ": " + std::to_string(r.outputs.size()) + " outputs, the reference " +
           std::to_string(reference.outputs.size()));
      status = 1;
      continue;
    }
    std::size_t differ = 0;
    for (std::size_t i = 0; i < r.outputs.size(); ++i) {
      if (bits(r.outputs[i]) == bits(reference.outputs[i])) continue;
      if (differ++ == 0) {
        char line[160];
        std::snprintf(line, sizeof line, "%s: output %zu is %.17g, the reference %.17g", name.c_str(), i + 1,
                      r.outputs[i], reference.outputs[i]);
        fail(line);
      }
    }
    if (differ != 0) {
      fail(name + ": " + std::to_string(differ) + " outputs differ");
      status = 1;
    }
  }

  fs::remove_all(scratch, copy_error);
  if (status == 0) {
    std::printf("threads_host: %d threads, %d module file%s, %zu outputs each, all the reference's bits\n", thread_count,
                files, files == 1 ? "" : "s", reference.outputs.size());
  }
  return status;
}
