# Reads a graphics event log and prints one line per event: the event name, then its own fields in
# key order, after checking every line is compact JSON with the common keys and sorted keys.
import json
import sys

OWN_KEYS = {
    "startup": ["available", "gpus", "preference"],
    "attempt": ["api", "gpu"],
    "launch_failed": ["api", "errno", "gpu"],
    "launcher_ready": ["candidate", "gpu"],
    "stable": ["api", "gpu"],
    "crashed_after_ready": ["api", "code", "gpu"],
    "attempt_failed": ["api", "code", "gpu", "timeout"],
    "exit": ["code"],
    "all_failed": ["message", "title"],
    "worker_start": ["candidate", "gpu"],
    "warmup_done": ["frames"],
    "selected": ["api", "device", "guest_started", "requested"],
    "game_start": ["api", "device"],
}

for raw in open(sys.argv[1], encoding="utf-8"):
    assert raw.endswith("\n"), raw
    event = json.loads(raw)
    assert raw == json.dumps(event, separators=(",", ":"), sort_keys=True, ensure_ascii=False) + "\n", raw
    name = event["event"]
    assert isinstance(event["time_ms"], int) and isinstance(event["pid"], int), raw
    own = sorted(k for k in event if k not in ("event", "time_ms", "pid"))
    assert own == OWN_KEYS[name], (name, own)
    if len(sys.argv) > 2 and name in ("worker_start", "selected", "warmup_done", "game_start"):
        continue  # worker lines interleave with the supervisor's; callers may leave them out
    print(" ".join([name] + [json.dumps(event[k], ensure_ascii=False) for k in own if k != "message"]))
