// Compares what the page relies on with what the back end offers: the commands
// `api.ts` calls and the argument keys it sends against the back end's command
// table, and the keys of the records the back end sends against the types the
// page reads them as. The sources are read with the TypeScript compiler; each
// difference comes back as one sentence naming the command, method, type and key.
import ts from "typescript";

export interface ArgSpec {
  key: string;
  optional: boolean;
}

/** One line of `quarrytide-driver --commands`. */
export interface CommandEntry {
  name: string;
  mode: "sync" | "async";
  args: ArgSpec[] | null;
}

/** The file the back-end suite writes: the command table and the replies it received, by command. */
export interface Contract {
  commands: CommandEntry[];
  samples: Record<string, unknown[]>;
}

/** One `call("command", {…})` in api.ts. */
export interface PageCall {
  method: string;
  cmd: string;
  keys: string[];
  /** The reply's type as the page names it; null when the call names none. */
  result: ts.Type | null;
}

const options: ts.CompilerOptions = {
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  // The records need no more than the language's own types (the bridge's window
  // types may stay unresolved: nothing here reads them).
  lib: ["lib.es2023.d.ts"],
  types: [],
  strict: true,
  noEmit: true,
  skipLibCheck: true,
};

// The library files are parsed once for every program made here.
const parsedLibraries = new Map<string, ts.SourceFile>();

/**
 * A program of the given files. `sources` maps a file name to its text; a file
 * without a text is read from disk, as are the files they import.
 */
export function loadProgram(roots: string[], sources: Record<string, string> = {}): ts.Program {
  const host = ts.createCompilerHost(options);
  const fromDisk = host.getSourceFile.bind(host);
  host.getSourceFile = (fileName, language, onError) => {
    const text = sources[fileName];
    if (text !== undefined) return ts.createSourceFile(fileName, text, language);
    const known = parsedLibraries.get(fileName);
    if (known) return known;
    const file = fromDisk(fileName, language, onError);
    if (file && fileName.includes("/typescript/lib/")) parsedLibraries.set(fileName, file);
    return file;
  };
  const exists = host.fileExists.bind(host);
  host.fileExists = (fileName) => sources[fileName] !== undefined || exists(fileName);
  const read = host.readFile.bind(host);
  host.readFile = (fileName) => sources[fileName] ?? read(fileName);
  const folderExists = host.directoryExists?.bind(host);
  host.directoryExists = (folder) =>
    Object.keys(sources).some((fileName) => fileName.startsWith(`${folder}/`)) || (folderExists?.(folder) ?? true);
  return ts.createProgram(roots, options, host);
}

/** Every `call(…)` of the api object in `apiFile`, and what could not be read. */
export function readPageCalls(program: ts.Program, apiFile: string): { calls: PageCall[]; problems: string[] } {
  const source = program.getSourceFile(apiFile);
  if (!source) return { calls: [], problems: [`${apiFile} cannot be read`] };
  const checker = program.getTypeChecker();
  const calls: PageCall[] = [];
  const problems: string[] = [];
  const visit = (node: ts.Node, method: string) => {
    if (ts.isPropertyAssignment(node) && ts.isIdentifier(node.name)) method = node.name.text;
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === "call") {
      const [name, args] = node.arguments;
      if (!name || !ts.isStringLiteral(name)) {
        problems.push(`api.ts ${method}: the command's name is no string literal`);
      } else {
        const keys: string[] = [];
        if (args && !ts.isObjectLiteralExpression(args)) {
          problems.push(`api.ts ${method}: the arguments of "${name.text}" are no object literal`);
        } else {
          for (const property of args?.properties ?? []) {
            if ((ts.isPropertyAssignment(property) || ts.isShorthandPropertyAssignment(property)) && ts.isIdentifier(property.name)) {
              keys.push(property.name.text);
            } else {
              problems.push(`api.ts ${method}: an argument of "${name.text}" has no plain key`);
            }
          }
        }
        const typeArgument = node.typeArguments?.[0];
        calls.push({ method, cmd: name.text, keys, result: typeArgument ? checker.getTypeFromTypeNode(typeArgument) : null });
      }
    }
    ts.forEachChild(node, (child) => visit(child, method));
  };
  visit(source, "(top level)");
  return { calls, problems };
}

/**
 * Differences between the back end's commands and the page's calls. `notUsed`
 * names the back-end commands the page deliberately never calls.
 */
export function commandDrift(commands: CommandEntry[], calls: PageCall[], notUsed: string[]): string[] {
  const problems: string[] = [];
  const byName = new Map(commands.map((c) => [c.name, c]));
  for (const call of calls) {
    const command = byName.get(call.cmd);
    if (!command) {
      problems.push(`api.ts ${call.method} calls "${call.cmd}", which the back end does not have`);
      continue;
    }
    if (!command.args) {
      problems.push(`back-end command "${call.cmd}" does not declare its argument keys`);
      continue;
    }
    const declared = new Map(command.args.map((a) => [a.key, a]));
    for (const key of call.keys)
      if (!declared.has(key)) problems.push(`api.ts ${call.method} sends "${key}" to "${call.cmd}", which reads no such key`);
    for (const arg of command.args)
      if (!arg.optional && !call.keys.includes(arg.key))
        problems.push(`api.ts ${call.method} does not send "${arg.key}", which "${call.cmd}" requires`);
  }
  const called = new Set(calls.map((c) => c.cmd));
  for (const command of commands) {
    const listed = notUsed.includes(command.name);
    if (!called.has(command.name) && !listed)
      problems.push(`back-end command "${command.name}" is neither called by api.ts nor listed as not used by the page`);
    if (called.has(command.name) && listed)
      problems.push(`"${command.name}" is listed as not used by the page, but api.ts calls it`);
  }
  for (const name of notUsed)
    if (!byName.has(name)) problems.push(`"${name}" is listed as not used by the page, but the back end has no such command`);
  return problems;
}

// ---- records ------------------------------------------------------------------

function typeName(type: ts.Type): string | null {
  const symbol = type.aliasSymbol ?? type.getSymbol();
  if (!symbol || symbol.name.startsWith("__")) return null;
  return symbol.name;
}

function withoutNull(type: ts.Type): ts.Type[] {
  const members = type.isUnion() ? type.types : [type];
  return members.filter((t) => !(t.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)));
}

function isRecordType(checker: ts.TypeChecker, type: ts.Type): boolean {
  return !!(type.flags & ts.TypeFlags.Object) && !checker.isArrayType(type) && !checker.isTupleType(type);
}

function elementType(checker: ts.TypeChecker, type: ts.Type): ts.Type | null {
  for (const member of withoutNull(type))
    if (checker.isArrayType(member)) return checker.getTypeArguments(member as ts.TypeReference)[0] ?? null;
  return null;
}

/**
 * The record kinds a type holds: named records by their name, unnamed ones by
 * where they sit ("ProjectDetails.gallery[]"), each with the type itself.
 */
export function recordKinds(checker: ts.TypeChecker, root: ts.Type, where: string): Map<string, ts.Type> {
  const kinds = new Map<string, ts.Type>();
  const seen = new Set<ts.Type>();
  const walk = (type: ts.Type, path: string) => {
    for (const member of withoutNull(type)) {
      if (seen.has(member)) continue;
      const element = elementType(checker, member);
      if (element) {
        walk(element, `${path}[]`);
        continue;
      }
      if (!isRecordType(checker, member)) continue;
      seen.add(member);
      const kind = typeName(member) ?? path;
      kinds.set(kind, member);
      const index = member.getStringIndexType();
      if (index) walk(index, `${kind}[key]`);
      for (const property of checker.getPropertiesOfType(member))
        walk(checker.getTypeOfSymbol(property), `${kind}.${property.name}`);
    }
  };
  walk(root, where);
  return kinds;
}

interface Comparison {
  problems: string[];
  covered: Set<string>;
}

function compareValue(checker: ts.TypeChecker, value: unknown, type: ts.Type, path: string, kindPath: string, out: Comparison) {
  if (value === null || value === undefined) return;
  if (type.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return;
  if (Array.isArray(value)) {
    const element = elementType(checker, type);
    if (!element) {
      out.problems.push(`${path}: the back end sends a list where the page reads ${checker.typeToString(type)}`);
      return;
    }
    value.forEach((item, i) => compareValue(checker, item, element, `${path}[${i}]`, `${kindPath}[]`, out));
    return;
  }
  if (typeof value !== "object") return;
  const records = withoutNull(type).filter((t) => isRecordType(checker, t));
  if (records.length === 0) {
    out.problems.push(`${path}: the back end sends a record where the page reads ${checker.typeToString(type)}`);
    return;
  }
  // Of several record types (a union), the one the record fits, else the closest.
  let best: Comparison | null = null;
  let bestKind = "";
  for (const record of records) {
    const kind = typeName(record) ?? kindPath;
    const trial: Comparison = { problems: [], covered: new Set([kind]) };
    compareRecord(checker, value as Record<string, unknown>, record, path, kind, trial);
    if (!best || trial.problems.length < best.problems.length) {
      best = trial;
      bestKind = kind;
    }
  }
  if (!best) return;
  out.problems.push(...best.problems);
  for (const kind of best.covered) out.covered.add(kind);
  out.covered.add(bestKind);
}

function compareRecord(
  checker: ts.TypeChecker,
  value: Record<string, unknown>,
  type: ts.Type,
  path: string,
  kind: string,
  out: Comparison,
) {
  const index = type.getStringIndexType();
  if (index) {
    for (const [key, item] of Object.entries(value)) compareValue(checker, item, index, `${path}.${key}`, `${kind}[key]`, out);
    return;
  }
  const properties = checker.getPropertiesOfType(type);
  const names = new Set(properties.map((p) => p.name));
  for (const property of properties) {
    const optional = !!(property.flags & ts.SymbolFlags.Optional);
    if (!(property.name in value)) {
      if (!optional) out.problems.push(`${path} (${kind}): the type's field "${property.name}" is missing from the back end's record`);
      continue;
    }
    compareValue(checker, value[property.name], checker.getTypeOfSymbol(property), `${path}.${property.name}`, `${kind}.${property.name}`, out);
  }
  for (const key of Object.keys(value))
    if (!names.has(key)) out.problems.push(`${path} (${kind}): the back end sends "${key}", which the type does not have`);
}

/**
 * Compares every sample with the type api.ts reads its command's reply as, and
 * names each record kind a typed reply holds that no sample showed.
 */
export function recordDrift(program: ts.Program, calls: PageCall[], samples: Record<string, unknown[]>): string[] {
  const checker = program.getTypeChecker();
  const out: Comparison = { problems: [], covered: new Set() };
  const needed = new Map<string, string>();
  for (const call of calls) {
    if (!call.result) continue;
    for (const kind of recordKinds(checker, call.result, call.cmd).keys()) if (!needed.has(kind)) needed.set(kind, call.cmd);
    const replies = samples[call.cmd] ?? [];
    replies.forEach((sample, i) => {
      const path = replies.length > 1 ? `${call.cmd} (reply ${i + 1})` : call.cmd;
      compareValue(checker, sample, call.result!, path, call.cmd, out);
    });
  }
  for (const [kind, cmd] of needed)
    if (!out.covered.has(kind)) out.problems.push(`no reply of the back end shows a ${kind} (as "${cmd}" answers it) to compare`);
  return out.problems;
}
