import ts from "typescript";
import { beforeAll, describe, expect, it } from "vitest";
import {
  commandDrift,
  loadProgram,
  readPageCalls,
  recordDrift,
  type CommandEntry,
  type Contract,
  type PageCall,
} from "./contract";

// Back-end commands the page deliberately never calls.
const notUsedByThePage: string[] = [];

const apiFile = new URL("../../src/lib/api.ts", import.meta.url).pathname;

// The back-end suite writes the contract file; scripts/test.sh names it here.
const environment = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};
const contractFile = environment.QUARRYTIDE_CONTRACT_FILE;
const skipped = "skipped: QUARRYTIDE_CONTRACT_FILE names no contract file (scripts/test.sh sets it)";
if (!contractFile) console.info(`The comparison with the back end is ${skipped}.`);

// Reading the TypeScript library takes a few seconds on a busy machine.
const slow = { timeout: 60_000 };

describe.skipIf(!contractFile)(`the page and the back end agree${contractFile ? "" : ` (${skipped})`}`, slow, () => {
  let loaded: { contract: Contract; program: ts.Program; calls: PageCall[]; problems: string[] };
  beforeAll(() => {
    const text = ts.sys.readFile(contractFile!);
    if (text === undefined) throw new Error(`${contractFile} is missing: the back-end suite (ctest) writes it`);
    const program = loadProgram([apiFile]);
    loaded = { contract: JSON.parse(text) as Contract, program, ...readPageCalls(program, apiFile) };
  }, slow.timeout);

  it("on the commands and their argument keys", () => {
    const { contract, calls, problems } = loaded;
    expect(contract.commands.length).toBeGreaterThan(0);
    expect([...problems, ...commandDrift(contract.commands, calls, notUsedByThePage)]).toEqual([]);
  });

  it("on the keys of every record the page reads", () => {
    const { contract, program, calls } = loaded;
    expect(recordDrift(program, calls, contract.samples)).toEqual([]);
  });
});

// The comparison itself, on small sources.
describe("contract comparison", slow, () => {
  const types = `
    export interface Link { name: string; url: string }
    export interface Project {
      id: string;
      title: string;
      links: Link[];
      gallery: Array<{ url: string; title: string | null }>;
      note?: string;
    }`;
  const api = (body: string) => `
    import type { Link, Project } from "./types";
    declare function call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
    export const api = { ${body} };`;
  const fine = `
    project: (id: string) => call<Project>("content_project", { id }),
    links: () => call<Link[]>("links_list"),
    launch: (id: string, join: string | null) => call<null>("instance_launch", { id, join }),
    start: (id: string) => call("instance_start", { id }),`;
  const commands: CommandEntry[] = [
    { name: "content_project", mode: "async", args: [{ key: "id", optional: false }] },
    { name: "links_list", mode: "sync", args: [] },
    { name: "instance_launch", mode: "async", args: [{ key: "id", optional: false }, { key: "join", optional: true }] },
    { name: "instance_start", mode: "async", args: [{ key: "id", optional: false }, { key: "quiet", optional: true }] },
  ];
  const link = { name: "Wiki", url: "https://example.org" };
  const project = { id: "p", title: "P", links: [link], gallery: [{ url: "u", title: null }] };

  function drift(body: string, table: CommandEntry[], samples: Record<string, unknown[]>, notUsed: string[] = []) {
    const program = loadProgram(["/virtual/api.ts"], { "/virtual/api.ts": api(body), "/virtual/types.ts": types });
    const { calls, problems } = readPageCalls(program, "/virtual/api.ts");
    return [...problems, ...commandDrift(table, calls, notUsed), ...recordDrift(program, calls, samples)];
  }

  const cases: Array<[string, string, CommandEntry[], Record<string, unknown[]>, string[], string[]]> = [
    ["everything agrees", fine, commands, { content_project: [project, { ...project, note: "n" }], links_list: [[]] }, [], []],
    [
      "a renamed argument key",
      fine.replace("{ id, join }", "{ id, joinAddress: join }"),
      commands,
      { content_project: [project] },
      [],
      ['api.ts launch sends "joinAddress" to "instance_launch", which reads no such key'],
    ],
    [
      "a required key left out, an unknown command, a command nobody calls",
      fine.replace('call<Project>("content_project", { id })', 'call<Project>("content_project", {})').replace(
        '"links_list"',
        '"links_all"',
      ),
      commands,
      { content_project: [project] },
      [],
      [
        'api.ts project does not send "id", which "content_project" requires',
        'api.ts links calls "links_all", which the back end does not have',
        'back-end command "links_list" is neither called by api.ts nor listed as not used by the page',
      ],
    ],
    [
      "the list of commands the page does not use",
      fine.replace('links: () => call<Link[]>("links_list"),', ""),
      [...commands, { name: "raw", mode: "sync", args: null }],
      { content_project: [project] },
      ["links_list", "instance_launch", "gone"],
      [
        '"instance_launch" is listed as not used by the page, but api.ts calls it',
        'back-end command "raw" is neither called by api.ts nor listed as not used by the page',
        '"gone" is listed as not used by the page, but the back end has no such command',
      ],
    ],
    [
      "a renamed and an extra record field, nested",
      fine,
      commands,
      {
        content_project: [{ id: "p", name: "P", links: [{ ...link, icon: "x" }], gallery: [] }],
        links_list: [[link]],
      },
      [],
      [
        'content_project (Project): the type\'s field "title" is missing from the back end\'s record',
        'content_project.links[0] (Link): the back end sends "icon", which the type does not have',
        'content_project (Project): the back end sends "name", which the type does not have',
        'no reply of the back end shows a Project.gallery[] (as "content_project" answers it) to compare',
      ],
    ],
    [
      "a record kind no reply shows",
      fine,
      commands,
      { content_project: [{ ...project, links: [], gallery: [] }] },
      [],
      [
        'no reply of the back end shows a Link (as "content_project" answers it) to compare',
        'no reply of the back end shows a Project.gallery[] (as "content_project" answers it) to compare',
      ],
    ],
  ];

  it.each(cases)("%s", (_what, body, table, samples, notUsed, expected) => {
    expect(drift(body, table, samples, notUsed)).toEqual(expected);
  });
});
