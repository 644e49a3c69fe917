"""The whole road with the real image manager: scan, stage and apply change the host's image, or leave it as it was."""

from __future__ import annotations

import os
import pathlib
import signal
from collections.abc import Callable
from typing import Any

import pytest
from harness.daemon import Daemon, processes
from harness.depots import Depots, DepotServer, copy_of
from harness.disks import SmallDisk
from harness.image import SYSROOT, deployments, hello, verify
from harness.syslog import SystemLog
from harness.tool import GATE, TOOL
from harness.waiting import wait_for
from harness.wire import FINISHED, ApiError, Rpc

STATE = pathlib.Path("/var/orbane/lifecycle")
FIRST = ["base image 1.0.0", "component monitor-agent 1.4.0", "component net-driver 1.0.0"]
SECOND = ["base image 2.0.0", "component monitor-agent 1.5.0", "component net-driver 1.1.0", "component storage-agent 2.3.0"]

Serve = Callable[..., DepotServer]
MountDisk = Callable[[pathlib.Path, int], SmallDisk]


def run(rpc: Rpc, operation: str, spec: dict[str, Any], depots: list[str]) -> Any:
    """Runs an operation to its end, which has to be a success, and returns the task's result."""
    record = rpc.finished(rpc.start(operation, spec, depots))
    assert record["status"] == "SUCCEEDED", record
    assert record["progress"]["completed"] == record["progress"]["total"] == 100
    return record.get("result")


def fail(rpc: Rpc, operation: str, spec: dict[str, Any], depots: list[str]) -> tuple[str, list[str]]:
    """Runs an operation to its failure and returns the message's id and arguments."""
    record = rpc.finished(rpc.start(operation, spec, depots))
    assert record["status"] == "FAILED", record
    (message,) = record["error"]["messages"]
    assert message["default_message"] not in ("", "Unknown message."), "the catalogue has a text for it"
    assert_tidy()
    return message["id"], message["args"]


def assert_tidy() -> None:
    """A tool that has ended leaves neither gate nor spec file."""
    assert not GATE.exists()
    assert list(STATE.glob("swspec-*")) == []


def tool_pid() -> int | None:
    """The process id of the image manager at work."""
    return next((pid for pid, words in processes().items() if str(TOOL) in words), None)


def stalled_apply(rpc: Rpc, depots: Depots, serve: Serve) -> tuple[DepotServer, str, int]:
    """The first sample image in use, and an apply of the second that waits in the middle for its depot: the depot's
    server, the task and the tool's process id."""
    run(rpc, "apply", depots.spec("first"), depots.urls)
    server = serve(depots.main, stall_at=".filez")
    task = rpc.start("apply", depots.spec("second"), [server.url, depots.urls[1]])
    assert server.stalled.wait(60)
    pid = tool_pid()
    assert pid is not None
    return server, task, pid


@pytest.fixture
def urls(request: pytest.FixtureRequest, depots: Depots, serve: Serve) -> list[str]:
    """The depots' addresses: main by file:// and extras by http://."""
    return [depots.urls[0], serve(depots.extras).url]


def test_scan_stage_apply_and_back(daemon: Daemon, rpc: Rpc, depots: Depots, urls: list[str]) -> None:
    first, second = depots.spec("first"), depots.spec("second")
    scan = run(rpc, "scan", first, urls)
    assert scan["status"] == "NON_COMPLIANT" and "current" not in scan["base_image"]
    assert run(rpc, "apply", first, urls) is None
    assert hello() == FIRST
    assert run(rpc, "scan", first, urls)["status"] == "COMPLIANT"

    scan = run(rpc, "scan", second, urls)
    assert (scan["status"], scan["impact"], scan["staged"]) == ("NON_COMPLIANT", "REBOOT", False)
    assert (scan["base_image"]["current"], scan["base_image"]["desired"]) == ("1.0.0", "2.0.0")
    assert {name: (part.get("current"), part.get("desired")) for name, part in scan["components"].items()} == {
        "monitor-agent": ("1.4.0", "1.5.0"), "net-driver": ("1.0.0", "1.1.0"), "storage-agent": (None, "2.3.0")}
    assert hello() == FIRST, "a scan changes nothing"

    staged = run(rpc, "stage", second, urls)
    assert staged["base_image"] == "2.0.0" and staged["pulled_bytes"] > 1_000_000
    assert staged["components"] == second["components"]
    assert hello() == FIRST, "a stage changes nothing in use"
    assert run(rpc, "stage", second, urls)["pulled_bytes"] == 0
    assert run(rpc, "scan", second, urls)["staged"] is True

    assert run(rpc, "apply", second, urls) is None
    assert hello() == SECOND
    assert len(deployments()) == 2, "the image before it is kept"
    scan = run(rpc, "scan", second, urls)
    assert (scan["status"], scan["impact"]) == ("COMPLIANT", "NONE")

    assert run(rpc, "apply", first, urls) is None
    assert hello() == FIRST
    verify()
    assert_tidy()
    assert len(rpc.tasks()) == 10


def test_what_is_staged_needs_no_depot_contents(daemon: Daemon, rpc: Rpc, depots: Depots, serve: Serve,
                                                tmp_path: pathlib.Path) -> None:
    main = copy_of(depots.main, tmp_path / "main")
    urls = [serve(main).url, depots.urls[1]]
    run(rpc, "stage", depots.spec("first"), urls)
    for path in (main / "objects").rglob("*.filez"):
        path.unlink()
    run(rpc, "apply", depots.spec("first"), urls)
    assert hello() == FIRST


def test_progress_never_goes_back(daemon: Daemon, rpc: Rpc, depots: Depots, serve: Serve) -> None:
    server = serve(depots.main, stall_at=".filez")
    task = rpc.start("stage", depots.spec("first"), [server.url, depots.urls[1]])
    assert server.stalled.wait(60)
    assert rpc.task(task)["status"] == "RUNNING"
    seen = [rpc.task(task)["progress"]["completed"]]
    server.released.set()

    def ended() -> bool:
        record = rpc.task(task)
        seen.append(record["progress"]["completed"])
        return record["status"] in FINISHED

    wait_for(ended, "the end of the stage")
    assert seen == sorted(seen) and seen[0] < 100 and seen[-1] == 100
    assert len(set(seen)) > 3, "it tells real progress"


@pytest.mark.parametrize("operation", ["scan", "stage", "apply"])
def test_unreachable_depot(daemon: Daemon, rpc: Rpc, depots: Depots, operation: str) -> None:
    url = "http://127.0.0.1:9"
    message, args = fail(rpc, operation, depots.spec("first"), [url])
    assert message == "com.orbane.ryn.stow.depot.connect.error"
    assert args[0] == url
    assert hello() == []


@pytest.mark.parametrize("url, message", [
    ("file:///no/such/depot", "com.orbane.ryn.stow.depot.connect.error"),
    ("ftp://127.0.0.1/a", "com.orbane.ryn.stow.depot.url.error"),
    ("http://user:secret@127.0.0.1/a", "com.orbane.ryn.stow.depot.url.error"),
])
def test_useless_depot_address(daemon: Daemon, rpc: Rpc, depots: Depots, url: str, message: str) -> None:
    assert fail(rpc, "apply", depots.spec("first"), [url])[0] == message


@pytest.mark.parametrize("spec, message, argument", [
    ({"base_image": {"version": "9.9"}}, "com.orbane.ryn.stow.base.missing.error", "9.9"),
    ({"base_image": {"version": "1.0.0"}, "components": {"toaster": "1"}}, "com.orbane.ryn.stow.component.missing.error", "toaster"),
    ({"base_image": {"version": "1.0.0"}, "components": {"net-driver": "7"}}, "com.orbane.ryn.stow.component.missing.error", "7"),
    ({"base_image": {"version": "1.0.0"}, "solutions": {"toasting": {"version": "1"}}},
     "com.orbane.ryn.stow.solution.missing.error", "toasting"),
    ({"base_image": {"version": ""}}, "com.orbane.ryn.stow.base.unset.error", None),
])
def test_lacking_parts(daemon: Daemon, rpc: Rpc, depots: Depots, spec: dict[str, Any], message: str,
                       argument: str | None) -> None:
    found, args = fail(rpc, "apply", spec, depots.urls)
    assert found == message
    assert argument is None or argument in args
    assert hello() == []


@pytest.mark.parametrize("harm", ["flip", "truncate", "remove"])
def test_damaged_depot(daemon: Daemon, rpc: Rpc, depots: Depots, tmp_path: pathlib.Path, harm: str) -> None:
    run(rpc, "apply", depots.spec("first"), depots.urls)
    main = copy_of(depots.main, tmp_path / "main")
    for path in (main / "objects").rglob("*.filez"):
        if path.stat().st_size > 100_000:
            if harm == "remove":
                path.unlink()
            else:
                content = bytearray(path.read_bytes())
                content[len(content) // 2] ^= 0xFF
                path.write_bytes(content if harm == "flip" else content[:1000])
    message, args = fail(rpc, "apply", depots.spec("second"), [f"file://{main}", depots.urls[1]])
    assert message == "com.orbane.ryn.stow.depot.damaged.error"
    assert args[0] == f"file://{main}"
    assert hello() == FIRST
    verify()
    run(rpc, "apply", depots.spec("second"), depots.urls)
    assert hello() == SECOND


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_ends_the_tool_in_order(daemon: Daemon, rpc: Rpc, depots: Depots, serve: Serve, number: signal.Signals) -> None:
    server, task, pid = stalled_apply(rpc, depots, serve)
    os.kill(pid, number)
    record = rpc.finished(task)
    assert record["status"] == "FAILED"
    assert record["error"]["messages"][0]["id"] == "com.orbane.ryn.stow.terminated.error"
    assert_tidy()
    assert hello() == FIRST
    server.released.set()
    run(rpc, "apply", depots.spec("second"), depots.urls)
    assert hello() == SECOND


def test_a_killed_tool_leaves_the_old_image(daemon: Daemon, rpc: Rpc, depots: Depots, serve: Serve) -> None:
    _, task, pid = stalled_apply(rpc, depots, serve)
    os.kill(pid, signal.SIGKILL)
    wait_for(lambda: tool_pid() is None, "the tool's death")
    assert rpc.task(task)["status"] == "RUNNING"
    assert GATE.exists()
    assert hello() == FIRST
    daemon.restart()
    run(rpc, "apply", depots.spec("second"), depots.urls)
    assert hello() == SECOND
    verify()


def test_a_tool_that_outlives_the_daemon_harms_nothing(daemon: Daemon, rpc: Rpc, depots: Depots, serve: Serve) -> None:
    run(rpc, "apply", depots.spec("first"), depots.urls)
    old = serve(depots.main, stall_at=".filez")
    rpc.start("stage", depots.spec("second"), [old.url, depots.urls[1]])
    assert old.stalled.wait(60)
    old_pid = tool_pid()
    daemon.restart()
    assert rpc.tasks() == {} and not GATE.exists()
    assert tool_pid() == old_pid, "it lives on"

    new = serve(depots.extras, stall_at=".commit")
    task = rpc.start("scan", depots.spec("first"), [depots.urls[0], new.url])
    assert new.stalled.wait(60)
    assert task in GATE.read_text()
    old.released.set()
    wait_for(lambda: not os.path.exists(f"/proc/{old_pid}"), "the old tool's end")
    assert task in GATE.read_text(), "the gate is the new task's"
    assert list(rpc.tasks()) == [task]
    new.released.set()
    assert rpc.finished(task)["status"] == "SUCCEEDED"
    assert hello() == FIRST


@pytest.mark.parametrize("operation", ["stage", "apply"])
def test_full_disk_under_the_image(daemon: Daemon, rpc: Rpc, depots: Depots, small_disk: MountDisk, operation: str) -> None:
    disk = small_disk(SYSROOT, 150_000_000)
    run(rpc, "apply", depots.spec("first"), depots.urls)
    disk.fill(leave=1_000_000)
    message, args = fail(rpc, operation, depots.spec("second"), depots.urls)
    assert message == "com.orbane.ryn.stow.image.space.error"
    assert args[0].startswith(str(SYSROOT))
    assert hello() == FIRST
    verify()
    disk.empty()
    run(rpc, "apply", depots.spec("second"), depots.urls)
    assert hello() == SECOND


def test_disk_that_fills_up_while_the_tool_works(daemon: Daemon, rpc: Rpc, depots: Depots, serve: Serve,
                                                 small_disk: MountDisk) -> None:
    disk = small_disk(SYSROOT, 150_000_000)
    run(rpc, "apply", depots.spec("first"), depots.urls)
    server = serve(depots.main, stall_at=".filez")
    task = rpc.start("apply", depots.spec("second"), [server.url, depots.urls[1]])
    assert server.stalled.wait(60)
    disk.fill()
    server.released.set()
    record = rpc.finished(task)
    assert record["status"] == "FAILED"
    assert record["error"]["messages"][0]["id"] in ("com.orbane.ryn.stow.image.space.error", "com.orbane.ryn.stow.image.error")
    assert_tidy()
    assert hello() == FIRST
    disk.empty()
    run(rpc, "apply", depots.spec("second"), depots.urls)
    assert hello() == SECOND
    verify()


@pytest.mark.parametrize("operation", ["stage", "apply"])
def test_full_disk_under_the_state_folder(stopped_daemon: Daemon, rpc: Rpc, depots: Depots, small_disk: MountDisk,
                                          operation: str) -> None:
    disk = small_disk(STATE, 8_000_000)
    stopped_daemon.start()
    disk.fill()
    with pytest.raises(ApiError) as caught:
        rpc.start(operation, depots.spec("first"), depots.urls)
    assert caught.value.kind == "INTERNAL_SERVER_ERROR"
    assert caught.value.message_ids == ["com.orbane.ryn.softwarespec.write.error"]
    assert list(STATE.glob("swspec-*")) == []
    assert not GATE.exists()
    disk.empty()
    run(rpc, operation, depots.spec("first"), depots.urls)


def test_a_failure_is_recorded_on_a_full_disk(stopped_daemon: Daemon, rpc: Rpc, depots: Depots, serve: Serve,
                                              small_disk: MountDisk) -> None:
    disk = small_disk(STATE, 8_000_000)
    stopped_daemon.start()
    server = serve(depots.main, stall_at=".filez")
    task = rpc.start("apply", depots.spec("first"), [server.url, depots.urls[1]])
    assert server.stalled.wait(60)
    disk.fill()
    pid = tool_pid()
    assert pid is not None
    os.kill(pid, signal.SIGTERM)
    record = rpc.finished(task)
    assert (record["status"], record["error"]["messages"][0]["id"]) == ("FAILED", "com.orbane.ryn.stow.terminated.error")
    assert_tidy()


def test_a_newly_made_sysroot_is_roots_alone(daemon: Daemon, rpc: Rpc, depots: Depots, syslog: SystemLog) -> None:
    run(rpc, "apply", depots.spec("first"), depots.urls)
    status = SYSROOT.stat()
    assert (status.st_uid, status.st_mode & 0o022) == (0, 0)
    assert not syslog.find("stow.*Traceback")
