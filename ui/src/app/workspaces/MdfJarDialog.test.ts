import { describe, expect, it, vi } from 'vitest';
import { nextTick, reactive, h } from 'vue';
import { byTestId, mountForTest, textOf } from '../../testing/nodeRenderer';
import MdfJarDialog from './MdfJarDialog.vue';

describe('the "Select More Density Functions" dialog', () => {
  it('shows its title and heading and raises search and cancel', () => {
    const onSearch = vi.fn();
    const onCancel = vi.fn();
    const { root } = mountForTest(MdfJarDialog, { busy: false, onSearch, onCancel });
    const dialog = byTestId(root, 'mdf-dialog');
    expect(textOf(dialog)).toContain('MDF Mode');
    expect(textOf(dialog)).toContain('Select More Density Functions');
    expect(textOf(byTestId(root, 'mdf-search'))).toBe('Search');
    expect(textOf(byTestId(root, 'mdf-cancel'))).toBe('Cancel');
    (byTestId(root, 'mdf-search').props.onClick as () => void)();
    (byTestId(root, 'mdf-cancel').props.onClick as () => void)();
    expect(onSearch).toHaveBeenCalledOnce();
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it('disables both buttons while a profile operation is busy', async () => {
    const state = reactive({ busy: true });
    const { root } = mountForTest({ render: () => h(MdfJarDialog, { busy: state.busy }) });
    expect(byTestId(root, 'mdf-search').props.disabled).toBe(true);
    expect(byTestId(root, 'mdf-cancel').props.disabled).toBe(true);
    state.busy = false;
    await nextTick();
    expect(byTestId(root, 'mdf-search').props.disabled).toBe(false);
    expect(byTestId(root, 'mdf-cancel').props.disabled).toBe(false);
  });
});
