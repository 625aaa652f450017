import { describe, expect, it, vi } from 'vitest';
import { reactive } from 'vue';
import type { ChunkPresence } from '../../../bridge/nativePregenControllerClient';
import { byTestId, findAll, mountForTest, textOf, type TestNode } from '../../../testing/nodeRenderer';
import { initialSetupState, type PregenSetupState } from '../../../pregen/worldSetupState';
import { blankPregenForm } from '../../../pregen/workspaceForm';
import PregenChunksPanel from './PregenChunksPanel.vue';
import PregenWorldSetupDialog from './PregenWorldSetupDialog.vue';

const buttonNamed = (root: TestNode, text: string) => findAll(root, (n) => n.tag === 'button' && textOf(n).trim() === text)[0]!;

describe('the Chunks panel', () => {
  const mount = (presence: ChunkPresence[], form = reactive(blankPregenForm('main'))) =>
    mountForTest(PregenChunksPanel, {
      form,
      selectionTitle: 'Rectangle',
      selectionDetail: 'From chunk 0, 0 to 59, 49',
      selectionBlocks: '60 × 50 chunks / 960 × 800 blocks',
      selectedCount: 3_000,
      presence,
      busy: false,
    });

  it('draws 2,048 of 3,000 inspected chunks as cells and counts all of them', () => {
    const presence = Array.from({ length: 3_000 }, (_, i) => ({ x: i % 60, z: Math.floor(i / 60), terrain: i < 1_000, entities: i >= 2_500, poi: false }));
    const { root } = mount(presence);
    const grid = findAll(root, (n) => n.props['aria-label'] === 'Chunk inspection grid')[0]!;
    expect(grid.children.filter((n) => n.tag === 'span')).toHaveLength(2_048);
    expect(textOf(byTestId(root, 'chunk-facts'))).toBe('Existing1,000Partial500Missing1,500');
    expect(textOf(byTestId(root, 'chunk-grid-note'))).toBe(
      'Grid preview shows the first 2,048 of 3,000 inspected chunks. The Existing / Partial / Missing counts cover all of them.',
    );
  });

  it('says no inspection ran, and keeps Restore disabled while the Operation ID is empty', () => {
    const { root } = mount([]);
    expect(textOf(root)).toContain('No chunk inspection has been run for this area.');
    expect(buttonNamed(root, 'Restore backup').props.disabled).toBe(true);
    expect(buttonNamed(root, 'Inspect selected chunks').props.disabled).toBe(false);
  });
});

describe('the world setup dialog', () => {
  function mountSetup(change: Partial<PregenSetupState>, formChange: Partial<ReturnType<typeof blankPregenForm>> = {}) {
    const onClose = vi.fn();
    const form = reactive({ ...blankPregenForm('world-1'), ...formChange });
    const setup = reactive({ ...initialSetupState(), ...change });
    const mounted = mountForTest(PregenWorldSetupDialog, { form, setup, busy: false, message: '', worldVerified: false, runtimeVerified: false, onClose });
    return { ...mounted, onClose };
  }

  it('closes on the backdrop only for a press that began there', () => {
    const { root, onClose } = mountSetup({});
    const backdrop = byTestId(root, 'world-setup-backdrop');
    const inner = byTestId(root, 'world-setup');
    const press = (down: TestNode, up: TestNode) => {
      (backdrop.props.onPointerdown as (e: unknown) => void)({ target: down, currentTarget: backdrop });
      (backdrop.props.onClick as (e: unknown) => void)({ target: up, currentTarget: backdrop });
    };
    press(inner, backdrop);
    expect(onClose).not.toHaveBeenCalled();
    press(backdrop, backdrop);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('offers a NeoForge version field when the instance names none, and the provisioning button waits for it', () => {
    const info = { neoforgeVersion: null, minecraftVersion: null, clientInstance: true, worldCandidates: [], modCount: 0 };
    const { root } = mountSetup({ source: 'instance', instanceInfo: info }, { instanceRoot: '/inst', worldRoot: '/w', serverRoot: '/s', javaExecutable: '/j' });
    expect(findAll(root, (n) => n.props['aria-label'] === 'NeoForge version')).toHaveLength(1);
    expect(textOf(byTestId(root, 'instance-line'))).toBe('No loader version found in this folder — pick the instance root, not .minecraft.');
    const provision = byTestId(root, 'provision');
    expect([textOf(provision).trim(), provision.props.disabled, provision.props.title]).toEqual([
      'Install NeoForge … server',
      true,
      'No loader version was detected. Enter the NeoForge version manually.',
    ]);
  });

  it('hides the version field once the scan read one', () => {
    const info = { neoforgeVersion: '21.1.77', minecraftVersion: '1.21.1', clientInstance: true, worldCandidates: [], modCount: 0 };
    const { root } = mountSetup({ source: 'instance', instanceInfo: info }, { instanceRoot: '/inst', neoforgeVersion: '21.1.77' });
    expect(findAll(root, (n) => n.props['aria-label'] === 'NeoForge version')).toEqual([]);
  });
});
