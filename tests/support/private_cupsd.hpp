// A private cupsd for the print tests (tests/fixtures/print/start_cupsd.sh): two queues that
// keep every job's file, "colour-duplex" (the default, A4) and "grey-simplex" (Letter). The
// process's CUPS_SERVER points at it while it lives; dropping it stops the server.
#pragma once

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <cups/cups.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

class PrivateCupsd {
public:
    PrivateCupsd() {
        // A port of its own per test process, so that tests in parallel do not meet.
        port_ = 20000 + static_cast<int>(getpid() % 20000);
        auto started = run({"bash", std::string(PELAGRIN_FIXTURES_DIR) + "/print/start_cupsd.sh",
                            (dir_.path() / "cups").string(), std::to_string(port_)});
        auto last_line = started.out.substr(started.out.find_last_of('\n', started.out.size() - 2) + 1);
        pid_ = std::atoi(last_line.c_str());
        server_ = "127.0.0.1:" + std::to_string(port_);
        setenv("CUPS_SERVER", server_.c_str(), 1);
        setenv("HOME", dir_.path().c_str(), 1);  // no lpoptions of the user's own
        cupsSetServer(server_.c_str());
        ok_ = started.exit_code == 0 && pid_ > 0;
        log_ = started.out;
    }
    ~PrivateCupsd() { stop(); }
    PrivateCupsd(const PrivateCupsd&) = delete;

    bool ok() const { return ok_; }
    const std::string& log() const { return log_; }
    const std::string& server() const { return server_; }
    std::filesystem::path dir() const { return dir_.path() / "cups"; }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // The next server in this process takes the same port: this one must be gone. It
            // is a child of ours only when this process takes in orphans, and is reaped then.
            const bool gone = wait_until([&] {
                waitpid(pid_, nullptr, WNOHANG);
                return kill(pid_, 0) != 0;
            }, kPatience);
            if (!gone) kill(pid_, SIGKILL);
            pid_ = 0;
        }
    }

    // The file a job sent, as the queue keeps it.
    std::filesystem::path job_file(int job_id) const {
        char name[32];
        std::snprintf(name, sizeof name, "d%05d-001", job_id);
        return dir() / "spool" / name;
    }

    // The newest job's number on the server, 0 when there is none.
    int last_job_id() const {
        cups_job_t* jobs = nullptr;
        int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        int last = 0;
        for (int i = 0; i < n; ++i) last = std::max(last, jobs[i].id);
        cupsFreeJobs(n, jobs);
        return last;
    }

    // A job's attributes as text (the first value of each), from Get-Job-Attributes.
    std::map<std::string, std::string> job_attributes(int job_id) const {
        std::map<std::string, std::string> out;
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
            if (!ippGetName(a)) continue;
            char value[1024];
            ippAttributeString(a, value, sizeof value);
            out[ippGetName(a)] = value;
        }
        ippDelete(response);
        return out;
    }

private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = 0;
    bool ok_ = false;
    std::string server_;
    std::string log_;
};

}  // namespace test
