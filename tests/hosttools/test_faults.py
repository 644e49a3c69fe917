"""Damage, loss, full disks and sudden death: the image in use stays whole, and the next run succeeds."""

from __future__ import annotations

import http.server
import json
import os
import signal
import socket
import subprocess
import threading
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path

import pytest
from orbane_stow.builder.serve import DepotServer
from stalling import StallingServer
from support import (IMAGE_ROOT, PATIENCE_SECONDS, STATE, STOWCTL, Host, TinyDepot, check_whole, deployments, hello,
                     image_state, spec)
from test_tasks import paused

CONNECT = "com.orbane.ryn.stow.depot.connect.error"
DAMAGED = "com.orbane.ryn.stow.depot.damaged.error"
SPACE = "com.orbane.ryn.stow.image.space.error"


@contextmanager
def serving(depot: TinyDepot, transport: str) -> Iterator[str]:
    """The depot's address by "file" or "http"."""
    if transport == "file":
        yield depot.url
        return
    with DepotServer(depot.path) as server:
        yield server.url


@contextmanager
def small_disk(path: Path, kilobytes: int) -> Iterator[None]:
    """A file system of that size at `path`."""
    path.mkdir(parents=True, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kilobytes}k,mode=755", "tmpfs", str(path)], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", "-l", str(path)], check=True)


def _resize(path: Path, kilobytes: int) -> None:
    subprocess.run(["mount", "-o", f"remount,size={kilobytes}k", str(path)], check=True)


def _truncate(path: Path) -> None:
    os.truncate(path, path.stat().st_size // 2)


def _flip(path: Path) -> None:
    content = bytearray(path.read_bytes())
    content[len(content) // 2] ^= 0x55
    path.write_bytes(content)


def _unlink(path: Path) -> None:
    path.unlink()


@pytest.mark.parametrize("transport", ["file", "http"])
@pytest.mark.parametrize("suffix", [".filez", ".dirtree"])
@pytest.mark.parametrize("harm", [_truncate, _flip, _unlink])
def test_a_damaged_object(host: Host, depot: TinyDepot, transport: str, suffix: str, harm) -> None:  # type: ignore[no-untyped-def]
    with serving(depot, transport) as url:
        host.succeed("apply", spec("1"), [url])
        victim = depot.objects("component/alpha/2", suffix)[0]
        intact = victim.read_bytes()
        harm(victim)
        for verb in ("stage", "apply"):
            record = host.fail(verb, spec("2", {"alpha": "2"}), [url])
            assert record.error_id == DAMAGED
            assert record.error_args[0] == url and "component alpha 2" in record.error_args[1]
        victim.write_bytes(intact)
        host.succeed("apply", spec("2", {"alpha": "2"}), [url])
        check_whole(deployments()[0])


@pytest.mark.parametrize(("target", "harm"), [
    ("summary", _truncate), ("summary", _unlink), ("commit", _truncate), ("commit", _flip), ("commit", _unlink)])
def test_a_damaged_summary_or_commit(host: Host, depot: TinyDepot, target: str, harm) -> None:  # type: ignore[no-untyped-def]
    commit = (depot.path / "refs/heads/base/ryn/1").read_text().strip()
    path = depot.path / ("summary" if target == "summary" else f"objects/{commit[:2]}/{commit[2:]}.commit")
    harm(path)
    assert host.fail("apply", spec("1"), [depot.url]).error_id == DAMAGED


def test_a_folder_that_is_no_depot(host: Host, tmp_path: Path) -> None:
    assert host.fail("apply", spec("1"), [f"file://{tmp_path}"]).error_id == DAMAGED


def test_a_part_under_a_foreign_name(host: Host, depot: TinyDepot) -> None:
    """Whoever renames a ref of the depot does not get another part installed."""
    refs = depot.path / "refs/heads/component/alpha"
    (refs / "2").write_text((refs / "1").read_text())
    subprocess.run(["ostree", f"--repo={depot.path}", "summary", "-u"], check=True)
    record = host.fail("apply", spec("1", {"alpha": "2"}), [depot.url])
    assert record.error_id == DAMAGED and record.error_args[1] == "component/alpha/2 holds component/alpha/1"


def test_a_removed_component(host: Host, depot: TinyDepot) -> None:
    host.succeed("apply", spec("1"), [depot.url])
    depot.remove("component/alpha/2")
    record = host.fail("apply", spec("2", {"alpha": "2"}), [depot.url])
    assert (record.error_id, record.error_args) == ("com.orbane.ryn.stow.component.missing.error", ["alpha", "2"])


@pytest.mark.parametrize("url", ["file:///nowhere/at/all", "http://127.0.0.1:9", "http://127.0.0.1:9/index.xml"])
def test_an_unreachable_depot(host: Host, depot: TinyDepot, url: str) -> None:
    host.succeed("apply", spec("1"), [depot.url])
    for verb in ("scan", "stage", "apply"):
        record = host.fail(verb, spec("2"), [depot.url, url])
        assert record.error_id == CONNECT and record.error_args[0] == url.removesuffix("/index.xml")
    host.succeed("apply", spec("2"), [depot.url])


@pytest.mark.parametrize("url", [
    "http://user:secret@127.0.0.1/depot", "http://user@127.0.0.1/depot", "ftp://127.0.0.1/depot", "/srv/depot", "depot",
    "file://elsewhere/depot", "http:///depot", "http://127.0.0.1:x/", "http://127.0.0.1/?a=b", "file:///depot#a",
])
def test_an_address_that_is_refused(host: Host, depot: TinyDepot, url: str) -> None:
    record = host.fail("apply", spec("1"), [url])
    assert record.error_id == "com.orbane.ryn.stow.depot.url.error"
    assert not any(word in text for word in ("secret", "user@", "user:") for text in record.error_args)


def test_a_depot_that_goes_away_in_the_middle(host: Host, depot: TinyDepot) -> None:
    host.succeed("apply", spec("1"), [depot.url])
    before = image_state()
    server = DepotServer(depot.path)
    server.__enter__()
    task, process = paused(host, "pull.Puller._fetch", "apply", spec("2", {"alpha": "2"}), [server.url])
    server.stop()
    Path(f"/run/released.{process.pid}").touch()
    record = host.end(task, process)
    host.check_failed(record, before)
    assert record.error_id == CONNECT
    host.succeed("apply", spec("2", {"alpha": "2"}), [depot.url])


@pytest.mark.parametrize("status", [403, 500, 503])
def test_a_server_that_refuses(host: Host, status: int) -> None:
    class Refusing(http.server.BaseHTTPRequestHandler):
        def do_GET(self) -> None:
            self.send_error(status)

        def log_message(self, *_: object) -> None:
            pass

    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), Refusing) as server:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        record = host.fail("apply", spec("1"), [f"http://127.0.0.1:{server.server_port}"])
        server.shutdown()
    assert record.error_id == CONNECT and str(status) in record.error_args[1]


def test_a_server_that_is_silent(host: Host) -> None:
    """SIGTERM ends a task that waits for an answer which never comes."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        listener.settimeout(PATIENCE_SECONDS)
        task, process = host.start("apply", spec("1"), [f"http://127.0.0.1:{listener.getsockname()[1]}"],
                                   "--no-grace", program=(str(Path(__file__).with_name("paused_stowctl.py")),
                                                          "queries.ryn_get"))
        connection, _ = listener.accept()
        process.send_signal(signal.SIGTERM)
        record = host.end(task, process)
        connection.close()
    assert (record.status, record.error_id) == ("FAILED", "com.orbane.ryn.stow.terminated.error")
    host.check_left_nothing(task)


def test_depots_that_disagree(host: Host, depot: TinyDepot, tmp_path: Path) -> None:
    other = TinyDepot(tmp_path / "other" / "depot")
    other.component("alpha", "1", {"usr/lib/alpha/version": "another alpha 1"})
    record = host.fail("apply", spec("1", {"alpha": "1"}), [depot.url, other.url])
    assert record.error_id == "com.orbane.ryn.stow.depot.conflict.error"


def test_two_depots_with_the_same_part(host: Host, depot: TinyDepot, tmp_path: Path) -> None:
    other = TinyDepot(tmp_path / "other" / "depot")
    other.component("alpha", "1", impact="REBOOT")
    host.succeed("apply", spec("1", {"alpha": "1"}), [depot.url, other.url])


def test_a_base_version_under_two_names(host: Host, depot: TinyDepot) -> None:
    depot.base("1", name="other")
    assert host.fail("apply", spec("1"), [depot.url]).error_id == "com.orbane.ryn.stow.base.ambiguous.error"
    host.succeed("apply", spec("2"), [depot.url])
    host.succeed("apply", spec("1"), [depot.url])  # the name in use decides
    assert (deployments()[0] / "usr/lib/modules/6.1").exists()


@pytest.mark.parametrize("transport", ["file", "http"])
def test_a_damaged_object_on_the_host_is_fetched_anew(host: Host, depot: TinyDepot, transport: str) -> None:
    with serving(depot, transport) as url:
        host.succeed("stage", spec("2", {"alpha": "2"}), [url])
        victim = depot.objects("component/alpha/2")[0]
        held = IMAGE_ROOT / "ostree/repo/objects" / victim.parent.name / f"{victim.stem}.file"
        intact = held.read_bytes()
        _flip(held)
        staged = host.succeed("stage", spec("2", {"alpha": "2"}), [url])
        assert json.loads(staged.result)["pulled_bytes"] == victim.stat().st_size
        assert held.read_bytes() == intact
        _flip(held)
        host.succeed("apply", spec("2", {"alpha": "2"}), [url])
        check_whole(deployments()[0])
        checked = subprocess.run(["ostree", "fsck", f"--repo={IMAGE_ROOT}/ostree/repo"], capture_output=True, text=True,
                                 check=False)
        assert checked.returncode == 0 and "partial" not in checked.stdout, checked.stdout + checked.stderr


def test_damage_on_the_host_that_no_depot_can_mend(host: Host, depot: TinyDepot, tmp_path: Path) -> None:
    host.succeed("apply", spec("1", {"alpha": "1"}), [depot.url])
    extras = TinyDepot(tmp_path / "extras" / "depot")
    extras.component("delta", "1")
    victim = depot.objects("component/alpha/1")[0]
    _flip(IMAGE_ROOT / "ostree/repo/objects" / victim.parent.name / f"{victim.stem}.file")
    record = host.fail("apply", spec("", {"alpha": "1", "delta": "1"}), [extras.url])
    assert record.error_id == "com.orbane.ryn.stow.image.error" and "component alpha 1" in record.error_args[1]
    host.succeed("apply", spec("", {"alpha": "1", "delta": "1"}), [extras.url, depot.url])
    check_whole(deployments()[0])


@pytest.mark.parametrize("verb", ["stage", "apply"])
def test_a_full_disk_under_the_image_root(host: Host, depot: TinyDepot, sample: Path, verb: str) -> None:
    urls = [f"file://{sample}/main"]
    with small_disk(IMAGE_ROOT.parent, 60_000):
        host.succeed("apply", spec("1.0.0"), urls)
        _resize(IMAGE_ROOT.parent, 45_000)
        record = host.fail(verb, spec("2.0.0", {"net-driver": "1.1.0"}), urls)
        assert record.error_id == SPACE and record.error_args[0] == str(IMAGE_ROOT)
        assert hello() == ["base image 1.0.0"]
        leftovers = [path.name for path in (IMAGE_ROOT / "ostree/repo/tmp").glob("staging-*") if path.is_dir()]
        assert leftovers == []
        _resize(IMAGE_ROOT.parent, 160_000)
        host.succeed(verb, spec("2.0.0", {"net-driver": "1.1.0"}), urls)


def test_what_killed_pulls_left_makes_way(host: Host, depot: TinyDepot, sample: Path) -> None:
    with small_disk(IMAGE_ROOT.parent, 60_000):
        host.succeed("apply", spec("1"), [depot.url])
        boot = Path("/proc/sys/kernel/random/boot_id").read_text().strip()  # libostree keeps those of this boot itself
        left = IMAGE_ROOT / f"ostree/repo/tmp/staging-{boot}-AbCdEf"
        left.mkdir()
        (left / "object").write_bytes(bytes(25_000_000))
        host.succeed("apply", spec("1.0.0"), [f"file://{sample}/main"])
        assert not left.exists()


def test_a_full_disk_under_the_state_folder(depot: TinyDepot) -> None:
    with small_disk(STATE, 4_000):
        host = Host()
        host.succeed("apply", spec("1"), [depot.url])
        before = image_state()
        task, path = host.prepare("apply", spec("2"))
        host.database.close()
        ballast = STATE / "ballast"
        with open(ballast, "wb", buffering=0) as file:
            try:
                while file.write(b"x" * 4096):
                    pass
            except OSError:
                pass
        process = host.launch([STOWCTL, *host.words("apply", task, path, [depot.url])])
        record = host.end(task, process)
        assert record.status == "FAILED", record
        assert record.error_id == "com.orbane.ryn.stow.state.error"
        host.check_left_nothing(task)
        assert image_state() == before
        ballast.unlink()
        host.succeed("apply", spec("2"), [depot.url])


KILL_POINTS = ["image.ImageRoot._initialise", "apply.DepotSet", "apply.Puller.pull", "pull.Puller._fetch", "apply.compose",
               "apply.deploy", "apply.tidy", "task_run.log"]


@pytest.mark.parametrize("first", [True, False])
@pytest.mark.parametrize("point", KILL_POINTS)
def test_death_at_any_step(host: Host, depot: TinyDepot, point: str, first: bool) -> None:
    if not first:
        host.succeed("apply", spec("1"), [depot.url])
    before = image_state()
    task, process = paused(host, point, "apply", spec("2", {"alpha": "2"}), [depot.url])
    process.kill()
    process.wait()
    assert host.database.get(task).status in ("PENDING", "RUNNING")
    if point != "apply.tidy":
        assert image_state() == before
    for tree in deployments():
        check_whole(tree)
    host.succeed("apply", spec("2", {"alpha": "2"}), [depot.url])
    assert hello() == ["base 2"]
    check_whole(deployments()[0])


@pytest.mark.parametrize("verb", ["stage", "apply"])
def test_a_signal_in_the_middle_of_a_transfer(host: Host, depot: TinyDepot, verb: str) -> None:
    """libostree waits for an object that doesn't come, and is cut."""
    host.succeed("apply", spec("1"), [depot.url])
    before = image_state()
    with StallingServer(depot.path, 0) as server:
        task, process = host.start(verb, spec("2"), [server.url])
        assert server.stalled.wait(60)
        process.send_signal(signal.SIGTERM)
        record = host.end(task, process)
    host.check_failed(record, before)
    host.check_left_nothing(task)
    assert record.error_id == "com.orbane.ryn.stow.terminated.error"
    host.succeed("apply", spec("2"), [depot.url])


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGKILL])
def test_a_cut_pull_goes_on_where_it_was(host: Host, depot: TinyDepot, number: signal.Signals) -> None:
    depot.base("9", files={f"usr/lib/many/{index}": f"file {index}" for index in range(40)})
    with StallingServer(depot.path, 30) as server:
        task, process = host.start("apply", spec("9"), [server.url])
        assert server.stalled.wait(60)
        process.send_signal(number)
        host.end(task, process)
    with StallingServer(depot.path, 1000) as server:
        host.succeed("apply", spec("9"), [server.url])
        assert 5 <= len(server.asked) < 30
    check_whole(deployments()[0])
