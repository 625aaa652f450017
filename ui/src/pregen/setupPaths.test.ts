import { describe, expect, it } from 'vitest';
import { applyServerFolderScan, SCAN_FOUND_ARTIFACT, SCAN_WITHOUT_ARTIFACT, serverRelativeJar, serverWorldPath } from './setupPaths';

describe('serverRelativeJar', () => {
  it.each([
    ['/srv', '/srv/libs/server.jar', 'libs/server.jar'],
    ['/srv/', '/srv//server.jar', 'server.jar'],
    ['C:\\srv\\', 'C:\\srv\\libs\\server.jar', 'libs/server.jar'],
    // Another folder on this platform: letter case counts.
    ['/srv', '/SRV/libs/server.jar', '/SRV/libs/server.jar'],
    ['c:\\srv', 'C:\\Srv\\libs\\server.jar', 'C:\\Srv\\libs\\server.jar'],
    // A sibling whose name merely begins with the server folder's name.
    ['/srv', '/srv-old/server.jar', '/srv-old/server.jar'],
    ['/srv', '/opt/server.jar', '/opt/server.jar'],
    ['', '/srv/server.jar', '/srv/server.jar'],
  ])('server folder %j, picked %j -> %j', (serverRoot, picked, expected) => {
    expect(serverRelativeJar(serverRoot, picked)).toBe(expected);
  });
});

describe('serverWorldPath', () => {
  it.each([
    ['C:\\srv\\', 'world', 'C:\\srv\\world'],
    ['/srv/mc//', 'world', '/srv/mc/world'],
    ['C:/srv', 'world', 'C:/srv/world'],
  ])('%j + %j -> %j', (serverRoot, candidate, expected) => {
    expect(serverWorldPath(serverRoot, candidate)).toBe(expected);
  });
});

describe('applyServerFolderScan', () => {
  const form = { serverRoot: '/srv/mc', worldRoot: '', serverJar: 'server.jar', runtimeArtifact: 'mods/old.jar', javaExecutable: '' };

  it('fills lone candidates and the first Java, and says the mod was found', () => {
    const { form: next, status } = applyServerFolderScan(form, {
      worldCandidates: ['world'],
      jarCandidates: ['fabric-server.jar'],
      artifactCandidates: ['mods/veyra_pregen-neoforge-0.1.0.jar'],
      javaCandidates: ['/jdk/bin/java', '/usr/bin/java'],
    });
    expect(next).toEqual({
      serverRoot: '/srv/mc',
      worldRoot: '/srv/mc/world',
      serverJar: 'fabric-server.jar',
      runtimeArtifact: 'mods/veyra_pregen-neoforge-0.1.0.jar',
      javaExecutable: '/jdk/bin/java',
    });
    expect(status).toBe(SCAN_FOUND_ARTIFACT);
  });

  it('takes the separator from the folder as typed', () => {
    const { form: next } = applyServerFolderScan(
      { ...form, serverRoot: 'C:/srv\\' },
      { worldCandidates: ['world'], jarCandidates: [], artifactCandidates: [], javaCandidates: [] },
    );
    expect(next.worldRoot).toBe('C:/srv\\world');
    expect(serverWorldPath('C:/srv\\', 'world')).toBe('C:/srv/world');
  });

  it('leaves fields with several candidates or a typed Java alone, and warns without the mod', () => {
    const { form: next, status } = applyServerFolderScan(
      { ...form, javaExecutable: '/mine/java' },
      { worldCandidates: ['a', 'b'], jarCandidates: ['a.jar', 'server.jar'], artifactCandidates: [], javaCandidates: ['/jdk/bin/java'] },
    );
    expect(next).toEqual({ ...form, javaExecutable: '/mine/java' });
    expect(status).toBe(SCAN_WITHOUT_ARTIFACT);
    expect(status).toMatch(/^Server folder scanned, but no VEYRA pregen mod was found in mods\/\. .* the "Pregen" section of VRL's README\.md says/);
  });

  it.each<[string, string, string[], string]>([
    ['no jar at all', 'server.jar', [], ''],
    ['several jars, none the default', 'server.jar', ['minecraft_server.1.21.1.jar', 'neoforge-21.1.77-installer.jar'], ''],
    ['several jars, the default among them', 'server.jar', ['a.jar', 'server.jar'], 'server.jar'],
    ['one jar', 'server.jar', ['minecraft_server.1.21.1.jar'], 'minecraft_server.1.21.1.jar'],
    ['a jar the operator chose', 'libs/launcher.jar', ['a.jar', 'b.jar'], 'libs/launcher.jar'],
  ])('server JAR with %s: %j -> %j', (_case, serverJar, jarCandidates, expected) => {
    const scan = { worldCandidates: [], jarCandidates, artifactCandidates: [], javaCandidates: [] };
    expect(applyServerFolderScan({ ...form, serverJar }, scan).form.serverJar).toBe(expected);
  });
});
