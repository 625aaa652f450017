import { describe, expect, it } from 'vitest';
import { downloadBlobInBrowser, downloadJson, type PageDownloadEnvironment, reviewJsonText } from './pageDownload';

describe('downloadJson', () => {
  it('offers two-space JSON of type application/json under the given name', async () => {
    const seen: { blob?: Blob; name?: string } = {};
    const env: PageDownloadEnvironment = {
      createObjectURL: (blob) => {
        seen.blob = blob;
        return 'blob:2';
      },
      revokeObjectURL: () => undefined,
      clickLink: (_href, name) => {
        seen.name = name;
      },
      setTimeout: () => undefined,
    };
    downloadJson('vanilla.structurify-draft.json', { schema: 's', list: [1, { a: null }] }, env);
    expect(seen.name).toBe('vanilla.structurify-draft.json');
    expect(seen.blob!.type).toBe('application/json');
    expect(await seen.blob!.text()).toBe('{\n  "schema": "s",\n  "list": [\n    1,\n    {\n      "a": null\n    }\n  ]\n}');
  });

  it('refuses a value that has no JSON form', () => {
    expect(() => reviewJsonText(undefined)).toThrow('Nothing to export as JSON.');
  });
});

describe('downloadBlobInBrowser', () => {
  it('downloads through a hidden link and revokes the URL 1000 ms later', () => {
    const events: string[] = [];
    let later: (() => void) | undefined;
    const blob = new Blob(['png']);
    downloadBlobInBrowser('veyra-vrl-map-x.png', blob, {
      createObjectURL: (b) => {
        expect(b).toBe(blob);
        events.push('create');
        return 'blob:1';
      },
      revokeObjectURL: (url) => events.push(`revoke ${url}`),
      clickLink: (href, name) => events.push(`click ${href} ${name}`),
      setTimeout: (callback, ms) => {
        events.push(`timer ${ms}`);
        later = callback;
      },
    });
    expect(events).toEqual(['create', 'click blob:1 veyra-vrl-map-x.png', 'timer 1000']);
    later!();
    expect(events.at(-1)).toBe('revoke blob:1');
  });
});
