import { describe, expect, it } from 'vitest';
import { downloadJson, type PageDownloadEnvironment, reviewJsonText } from './pageDownload';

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
