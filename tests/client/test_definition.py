"""Commands made from the interface definition: one an operation, options by type."""

import argparse
import json
import os
from pathlib import Path
from typing import Any

import pytest

from conftest import FakeDaemon, Fault
from keeld_client import _generated
from keeld_client._generated import COMMANDS, ENUMERATIONS, OPERATIONS, Operation, Parameter
from keeld_client.cli import catalogue, values
from keeld_client.cli import main as cli
from keeld_client.cli.command import options_of

ID = "6f1c0000-0000-4000-8000-000000000001"
IMPACT = "com.orbane.ryn.keel_daemon.impact"
SPEC = "com.orbane.ryn.keel_daemon.software_spec"


def operation(words: str, *parameters: Parameter, task: bool = False, output: str = "void") -> Operation:
    """An operation com.orbane.test.sample.… whose command is `words`."""
    name = words.split()[-1]
    return Operation(f"com.orbane.test.sample.{name}", "com.orbane.test.sample", name, "Does 100% of it.", parameters,
                     output, "", task, (), tuple(words.split()), ("user_pass",), ("Test.Do",))


def parameter(name: str, kind: str, required: bool = False) -> Parameter:
    return Parameter(name, kind, required, f"The {name}, 5% of it.")


ALL_TYPES = operation(
    "sample parts tune", parameter("level", "integer", True), parameter("ratio", "double"), parameter("label", "string"),
    parameter("is_on", "boolean"), parameter("since", "date_time"), parameter("impact", IMPACT),
    parameter("parts", "list<string>"), parameter("sizes", "set<integer>"), parameter("impacts", f"set<{IMPACT}>"),
    parameter("limits", "map<string, integer>"), parameter("spec", SPEC), parameter("extra", "dynamic"),
    parameter("nested", "list<list<string>>"), parameter("things", f"map<string, {SPEC}>"), parameter("key", "secret"),
    parameter("port", "integer"), parameter("json", "string"))
COLLECT = operation("sample collect", parameter("parts", "list<string>", True), parameter("sizes", "set<integer>", True),
                    parameter("limits", "map<string, integer>", True), parameter("specs", f"list<{SPEC}>", True),
                    parameter("more", "list<string>"), parameter("depots", "set<string>"))
METHOD = ALL_TYPES.identifier
LONG_TASK = operation("sample run", parameter("name", "string", True), task=True, output="string")
READ = operation("sample show")


@pytest.fixture
def sample(monkeypatch: pytest.MonkeyPatch) -> None:
    """Operations that no front knows."""
    found = dict(COMMANDS)
    found.update({entry.command: entry for entry in (ALL_TYPES, COLLECT, LONG_TASK, READ)})
    monkeypatch.setattr(catalogue, "COMMANDS", found)
    monkeypatch.setitem(_generated.NAMESPACES, ("sample", "parts"), "Samples, 100% of them.")


def run(daemon: FakeDaemon, words: str, *options: str) -> int:
    return cli.main([*words.split(), "--port", str(daemon.port), *options])


def test_each_operation_has_its_command(capsys: pytest.CaptureFixture[str]) -> None:
    commands = {command.words: command for command in catalogue.all_commands()}
    assert COMMANDS and set(COMMANDS) <= set(commands)
    assert set(OPERATIONS.values()) == set(COMMANDS.values())
    for words, entry in COMMANDS.items():
        assert commands[words].operation is entry
        assert cli.main([*words, "--help"]) == 0
        text = capsys.readouterr().out
        assert "--json" in text and "--user" in text


def test_no_command_is_the_beginning_of_another() -> None:
    words = [command.words for command in catalogue.all_commands()]
    assert len(set(words)) == len(words)
    assert not [(short, long) for short in words for long in words if short != long and long[:len(short)] == short]


def test_options_have_names_of_their_own(sample: None) -> None:
    for command in catalogue.all_commands():
        names = [name for option in options_of(command) for name in option.names]
        assert len(set(names)) == len(names), command.words


def test_each_group_and_option_has_a_text(sample: None, capsys: pytest.CaptureFixture[str]) -> None:
    assert all(option.doc for command in catalogue.all_commands() for option in options_of(command))
    for group, text in (("software", "the host's image"), ("ticket", "sign in with"), ("sample parts", "100% of them")):
        assert cli.main([*group.split(), "--help"]) == 0
        assert text in capsys.readouterr().out
    assert cli.main(["sample", "parts", "tune", "--help"]) == 0
    text = " ".join(capsys.readouterr().out.split())
    assert "5% of it" in text and "The impact, 5% of it. One of NONE, MAINTENANCE_MODE, REBOOT." in text


@pytest.mark.parametrize("options, name, value", [
    (["--ratio", "0.5"], "ratio", 0.5), (["--ratio=-1e3"], "ratio", -1000.0), (["--ratio", "2"], "ratio", 2.0),
    (["--label", "ä b"], "label", "ä b"), (["--label", ""], "label", ""),
    (["--is-on"], "is_on", True), (["--no-is-on"], "is_on", False),
    (["--since", "2026-01-31T12:00:00.000Z"], "since", "2026-01-31T12:00:00.000Z"),
    (["--impact", "REBOOT"], "impact", "REBOOT"),
    (["--parts", "b", "--parts", "a", "--parts", "b"], "parts", ["b", "a", "b"]),
    (["--sizes", "5"], "sizes", [5]), (["--impacts", "NONE", "--impacts", "REBOOT"], "impacts", ["NONE", "REBOOT"]),
    (["--limits", "a=1", "--limits", "b=-2"], "limits", {"a": 1, "b": -2}),
    (["--spec", '{"base_image": {"version": "1"}}'], "spec", {"base_image": {"version": "1"}}),
    (["--nested", '[["a"], []]'], "nested", [["a"], []]), (["--things", "{}"], "things", {}),
    (["--port-value", "5"], "port", 5), (["--json-value", "x"], "json", "x"),
])
def test_values_by_type(daemon: FakeDaemon, sample: None, options: list[str], name: str, value: Any) -> None:
    daemon.answers = {METHOD: None}
    assert run(daemon, "sample parts tune", "--level", "7", *options) == 0
    assert daemon.calls == [(METHOD, {"level": 7, name: value})]
    assert type(daemon.calls[0][1][name]) is type(value)


@pytest.mark.parametrize("options", [
    [], ["--level", "x"], ["--level", "1.5"], ["--level", "9223372036854775808"], ["--level", "1_000"], ["--level", ""],
    ["--level", " 5"], ["--level", "٣"], ["--ratio", "nan"], ["--ratio", "inf"], ["--ratio", "x"], ["--is-on", "true"],
    ["--since", "yesterday"], ["--since", "2026-01-31T12:00:00.000Z\n"], ["--impact", "reboot"], ["--impacts", "X"],
    ["--limits", "a"], ["--limits", "=1"], ["--limits", "a=b"], ["--limits", "a=1", "--limits", "a=2"],
    ["--spec", "{"], ["--spec", "/nowhere"], ["--spec", "/dev/null"], ["--spec", "/"], ["--spec", "/dev/zero"],
    ["--spec", "[" * 100000], ["--key", "secret"], ["--key-file", "/nowhere"], ["--lev", "5"], ["--label", "\udcff"],
    ["--parts", "\udcff"], ["more"]])
def test_what_does_not_fit_is_a_usage_error(daemon: FakeDaemon, sample: None, options: list[str]) -> None:
    assert run(daemon, "sample parts tune", *([] if "--level" in options or not options else ["--level", "7"]), *options) == 2
    assert daemon.calls == []


def test_what_is_not_given_is_empty(daemon: FakeDaemon, sample: None) -> None:
    daemon.answers = {COLLECT.identifier: None}
    assert run(daemon, "sample collect") == 0
    assert daemon.calls == [(COLLECT.identifier, {"parts": [], "sizes": [], "limits": {}, "specs": []})]


@pytest.mark.parametrize("depot", ["http://user:secret@host/", "http://user@host/a", "user:secret@host", "nonsense", "://x"])
def test_depots_hold_no_credentials(daemon: FakeDaemon, sample: None, capsys: pytest.CaptureFixture[str], depot: str) -> None:
    assert run(daemon, "sample collect", "--depots", "file:///a", "--depots", depot) == 2
    assert "secret" not in capsys.readouterr().err
    assert daemon.calls == []


@pytest.mark.parametrize("number", [-(1 << 63), (1 << 63) - 1, 0])
def test_integers_have_64_bits(daemon: FakeDaemon, sample: None, number: int) -> None:
    daemon.answers = {METHOD: None}
    assert run(daemon, "sample parts tune", "--level", str(number)) == 0
    assert daemon.calls[0][1]["level"] == number


def test_documents_and_secrets_of_files(daemon: FakeDaemon, sample: None, tmp_path: Path) -> None:
    (tmp_path / "spec.json").write_text('{"ä": [1, null]}')
    (tmp_path / "key").write_text("hunter2\n")
    daemon.answers = {METHOD: None}
    assert run(daemon, "sample parts tune", "--level", "1", "--extra", str(tmp_path / "spec.json"),
               "--key-file", str(tmp_path / "key")) == 0
    assert daemon.calls == [(METHOD, {"level": 1, "extra": {"ä": [1, None]}, "key": "hunter2"})]


def test_a_task_is_followed(daemon: FakeDaemon, sample: None, capsys: pytest.CaptureFixture[str]) -> None:
    daemon.answers = {LONG_TASK.identifier: ID, "com.orbane.halo.tasks.get": {"status": "SUCCEEDED", "result": "well\x1b"}}
    assert run(daemon, "sample run", "--name", "x") == 0
    assert capsys.readouterr().out == "well?\n"
    assert run(daemon, "sample run", "--name", "x", "--no-wait") == 0
    assert capsys.readouterr().out == f"{ID}\n"
    assert run(daemon, "sample run", "--name", "x", "--json") == 0
    assert json.loads(capsys.readouterr().out) == {"status": "SUCCEEDED", "result": "well\x1b"}
    assert run(daemon, "sample run", "--name", "x", "--json", "--no-wait") == 0
    assert json.loads(capsys.readouterr().out) == {"task": ID}


def test_a_failed_task(daemon: FakeDaemon, sample: None) -> None:
    daemon.answers = {LONG_TASK.identifier: ID, "com.orbane.halo.tasks.get": {"status": "FAILED"}}
    assert run(daemon, "sample run", "--name", "x") == 1


def test_a_refusal(daemon: FakeDaemon, sample: None) -> None:
    daemon.answers = {READ.identifier: Fault("invalid_argument", "no", code=-32602)}
    assert run(daemon, "sample show") == 4


@pytest.mark.parametrize("result, text", [
    (None, "done\n"), ("a\x1b[2J", "a?[2J\n"), (5, "5\n"), (True, "true\n"), ([], ""), (["b", "a\n"], "b\na?\n"),
    ([["x"], 1], '["x"]\n1\n'),
    ({"some_name": "v", "empty": "", "unset": None, "list": [1]}, "some name:      v\nlist:\n[\n  1\n]\n"),
    ([{"name": "a", "size": 1}, {"name": "b", "on": False, "deep": {}}], "NAME  SIZE  ON\na     1\nb           false\n")])
def test_results_for_people(daemon: FakeDaemon, sample: None, capsys: pytest.CaptureFixture[str], result: Any,
                            text: str) -> None:
    daemon.answers = {READ.identifier: result}
    assert run(daemon, "sample show") == 0
    assert capsys.readouterr().out == text


def test_json_cannot_steer_the_terminal(daemon: FakeDaemon, sample: None, capsys: pytest.CaptureFixture[str]) -> None:
    hostile = "\x1b[2J\x9b2J\u202egnp.exe\ud800\x7f ä€😀"
    daemon.answers = {READ.identifier: hostile}
    assert run(daemon, "sample show", "--json") == 0
    out = capsys.readouterr().out
    assert json.loads(out) == hostile
    assert not set(out) & set("\x1b\x9b\u202e\x7f") and "ä€😀" in out


@pytest.mark.parametrize("text, kind, inner", [
    ("string", "string", None), ("list<string>", "list", "string"), ("map<string, integer>", "map", "integer"),
    ("set<a.b>", "set", "a.b"), ("list<map<string, x.y>>", "list", "map"), ("map<string, list<x>>", "map", "list")])
def test_types(text: str, kind: str, inner: str | None) -> None:
    found = values.Type.parse(text)
    assert (found.kind, found.inner.kind if found.inner else None) == (kind, inner)


def test_enumerations_of_the_definition() -> None:
    assert ENUMERATIONS[IMPACT] == ("NONE", "MAINTENANCE_MODE", "REBOOT")


@pytest.mark.parametrize("text", ["", "0", "65536", "x", "-1", "٣"])
def test_ports(text: str) -> None:
    assert cli.main(["tasks", "list", "--port", text]) == 2


def test_standard_input_is_a_document(monkeypatch: pytest.MonkeyPatch) -> None:
    reader, writer = os.pipe()
    os.write(writer, b'{"a": 1}')
    os.close(writer)
    with os.fdopen(reader) as pipe:
        monkeypatch.setattr("sys.stdin", pipe)
        assert values.document("-") == {"a": 1}
    with pytest.raises(argparse.ArgumentTypeError):
        values.document("\udcff")
