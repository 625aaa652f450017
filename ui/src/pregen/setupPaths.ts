/**
 * Paths as the world setup fills them in: a picked server JAR kept relative to the server folder,
 * a detected world joined onto the server folder, and what a server folder scan fills in.
 */
import type { PregenServerFolderScan } from '../bridge/nativePregenControllerClient';
import { COMPANION_MOD_POINTER } from './companionMod';
import { DEFAULT_SERVER_JAR } from './workspaceForm';

function withoutTrailingSeparators(path: string): string {
  return path.replace(/[\\/]+$/, '');
}

/**
 * The picked JAR relative to the server folder when it lies inside it, with "/" separators;
 * otherwise the path as picked. Letter case counts: on this platform /SRV and /srv are two
 * folders, as the native side resolves them.
 */
export function serverRelativeJar(serverRoot: string, picked: string): string {
  const prefix = withoutTrailingSeparators(serverRoot);
  if (prefix === '') return picked;
  const rest = picked.slice(prefix.length);
  if (!picked.startsWith(prefix) || !/^[\\/]/.test(rest)) return picked;
  return rest.replace(/^[\\/]+/, '').replace(/\\/g, '/');
}

/** The server folder's own separator: "\" when it holds one, else "/". */
function separatorOf(path: string): string {
  return path.includes('\\') ? '\\' : '/';
}

/**
 * A world candidate (a folder name inside the server folder) as an absolute world folder. The scan
 * takes the separator from the folder as typed, a Detected button from it without its trailing ones.
 */
export function serverWorldPath(serverRoot: string, candidate: string, separatorFrom = withoutTrailingSeparators(serverRoot)): string {
  return `${withoutTrailingSeparators(serverRoot)}${separatorOf(separatorFrom)}${candidate}`;
}

export interface ServerScanFields {
  serverRoot: string;
  worldRoot: string;
  serverJar: string;
  runtimeArtifact: string;
  javaExecutable: string;
}

export const SCAN_FOUND_ARTIFACT = 'Server folder scanned. Detected values were filled in — review and continue.';
export const SCAN_WITHOUT_ARTIFACT =
  `Server folder scanned, but no VEYRA pregen mod was found in mods/. Copy veyra_pregen-*.jar there before the runtime check can pass. ${COMPANION_MOD_POINTER}`;

/**
 * The fields a scan fills in (a lone candidate of each kind; Java only into an empty field) and the
 * status line. The default server JAR is not offered for a folder that does not hold it: the field
 * is emptied, so the operator picks one of the jars the scan found.
 */
export function applyServerFolderScan<T extends ServerScanFields>(form: T, scan: PregenServerFolderScan): { form: T; status: string } {
  const next = { ...form };
  if (scan.worldCandidates.length === 1) next.worldRoot = serverWorldPath(form.serverRoot, scan.worldCandidates[0]!, form.serverRoot);
  if (scan.jarCandidates.length === 1) next.serverJar = scan.jarCandidates[0]!;
  else if (next.serverJar === DEFAULT_SERVER_JAR && !scan.jarCandidates.includes(DEFAULT_SERVER_JAR)) next.serverJar = '';
  if (scan.artifactCandidates.length === 1) next.runtimeArtifact = scan.artifactCandidates[0]!;
  if (next.javaExecutable === '' && scan.javaCandidates.length > 0) next.javaExecutable = scan.javaCandidates[0]!;
  return { form: next, status: scan.artifactCandidates.length > 0 ? SCAN_FOUND_ARTIFACT : SCAN_WITHOUT_ARTIFACT };
}
